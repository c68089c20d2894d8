// Reading a run record back (the file beside a results file, "S01.run"; its format is described in
// core/experiment/RunRecord.h): the header's key=value records, one line per trial, the changes of
// sequence, faults between trials and the run's end. Lenient where the format may grow (unknown
// keys and kinds of record are kept or passed over), strict where a value must be a number; a
// line cut short at the end (an interrupted run) is dropped. Errors are values, never exceptions.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kova {

struct RunRecordTrial {
    int trial = 0;
    int clip = 0;
    int sequence = 0;
    std::string region;                    // "ring, width 10; ...", "corner bottom left, x 100, y 0"; empty before format 2
    std::string start;                     // wall clock, as written
    std::string end;
    std::optional<double> plannedSeconds;  // none for an untimed trial
    double actualSeconds = 0.0;
    std::string ended;                     // "timer", "early by Proceed", "window closed", ...
    std::vector<std::string> displays;     // each display that showed it, with its route when said (format 2 on)
    std::vector<std::string> faults;
    int lineNumber = 0;
};

struct RunRecordSequenceChange {
    int sequence = 0;
    int fromTrial = 0;
};

struct RunRecordData {
    std::map<std::string, std::string> header;  // the one-field records, by key ("clip_check" from format 2 on)
    std::vector<RunRecordTrial> trials;
    std::vector<RunRecordSequenceChange> sequenceChanges;
    std::vector<std::string> faultsBetweenTrials;
    std::optional<std::string> runEnd;  // "complete", "ended at trial 5 of 17 by window closed", ...
    bool droppedCutLine = false;        // the last line had no line end (the run was interrupted)

    [[nodiscard]] bool complete() const { return runEnd && *runEnd == "complete"; }
    // The record's line for a trial, if it has one.
    const RunRecordTrial* trial(int number) const;
};

struct RunRecordRead {
    RunRecordData record;
    std::optional<std::string> error;  // "line N: ..." or about the file as a whole
    [[nodiscard]] bool ok() const { return !error; }
};

// A run record is much smaller than its results file; this bounds a stray file.
inline constexpr std::size_t kMaxRunRecordBytes = 4u << 20;

// A field value as written (\\, \t, \n, \r) back to its text.
std::string unescapeRecordValue(std::string_view value);

RunRecordRead parseRunRecordText(std::string_view text);
// The regular file at path (no devices or pipes; at most kMaxRunRecordBytes).
RunRecordRead readRunRecordFile(const std::string& path);

}  // namespace kova
