// The run record: a file beside the results file ("S01" gets "S01.run") that tells a researcher what
// the results file cannot: which program and version ran, when (wall clock, with its time zone),
// where and by whom, into which section, with which player and what it answered, what the displays'
// clip checks found, the displays and their routes, the settings and both matrices at the run
// start; then, as the run goes, one
// line per trial (clip, sequence, region, wall clock start and end, planned and actual length, how
// it ended, the displays that showed it, player faults during it), a line for each change of
// sequence, and a last line saying how the run ended. The results file keeps
// exactly its own lines; this file is written beside it, in whole records, never in its place.
//
// Format, one record per line, UTF-8: fields separated by a tab, each field "key=value"; the first
// field's key names the record. The header's records have one field each. In values, a backslash,
// tab, line feed and carriage return are written \\, \t, \n and \r.
//
//   trial=3<TAB>clip=31<TAB>sequence=1<TAB>region=ring, width 10; a corner 1 s in every 3 s
//       <TAB>start=2025-06-01T10:02:03.120+02:00<TAB>end=...<TAB>planned_s=120.000<TAB>actual_s=12.280
//       <TAB>displays=1<TAB>display=Display kova-player (pid 12), exact route
//       <TAB>ended=early by Proceed<TAB>faults=1<TAB>fault=lost the connection to the player: Broken pipe
//   (region: "corner bottom left, x 100, y 0" for a plain trial; records before format 2 have
//   neither region nor displays)
//   sequence_change=7<TAB>from_trial=5<TAB>at=...
//   fault=TEXT<TAB>after_trial=4<TAB>at=...          (a player fault between two trials)
//   run_end=complete<TAB>trials=17<TAB>at=...        ("ended at trial 5 of 17 by window closed",
//                                                      "ended after trial 5 of 17 by signal SIGTERM")
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/experiment/TrialSequence.h"
#include "core/experiment/TrialTables.h"
#include "core/publish/PublicationOutputs.h"
#include "core/state/EnhancementState.h"

namespace kova {

inline constexpr const char* kRunRecordSuffix = ".run";
inline constexpr int kRunRecordFormat = 2;

// How a trial ended, as the record says it.
inline constexpr const char* kEndedByTimer = "timer";
inline constexpr const char* kEndedByProceed = "Proceed";  // the untimed training trial's own end
inline constexpr const char* kEndedEarlyByProceed = "early by Proceed";
inline constexpr const char* kEndedByWindowClosed = "window closed";
inline constexpr const char* kEndedByDisplayLost = "display lost";
inline constexpr const char* kRunComplete = "complete";

// The run record's path for a results file's path.
std::string runRecordPath(std::string_view resultsPath);

// Local wall-clock time with milliseconds and the offset from UTC: "2025-06-01T10:02:03.120+02:00".
std::string wallClockText(int64_t microsSinceEpoch);
// The local time zone's abbreviation at that moment ("CEST").
std::string timeZoneName(int64_t microsSinceEpoch);
// Microseconds since the epoch now (the system's real-time clock).
int64_t systemMicroseconds();

// A value made safe for one field (see the format above).
std::string recordValue(std::string_view text);

// What the header says besides the state's settings and matrices.
struct RunRecordHeader {
    int64_t startedMicros = 0;
    std::string host;
    std::string user;
    std::string dataFolder;
    std::string resultsFile;
    std::string subjectId;
    int32_t sequence = 0;
    std::string playerAddress;
    std::string playerAnswer;
    // What each display's clip check found, as the set-up check had it at the run start.
    struct ClipCheck {
        std::string display;
        std::string clips;  // clipsCheckText: "ok: ..." or "bad: ..."
    };
    std::vector<ClipCheck> clipChecks;
    // The displays of clips seen at the run start, each with its route when it says one
    // (displayWithRoute).
    std::vector<std::string> displays;
    // The study the run follows, and its copy beside the results file.
    std::string studyName;
    std::string studyVersion;
    std::string studyDigest;
    std::string studyCopy;
};

// The machine's name, the user and the working folder (where the results file is made).
void fillMachineFacts(RunRecordHeader& header);

// The header records, each a whole line; settings and matrices from the state as it is now, the
// section from the outputs.
std::string runRecordHeaderText(const RunRecordHeader& header, const EnhancementState& state,
                                const PublicationOutputs& outputs);

struct TrialRecordLine {
    int32_t trial = 0;
    int32_t clip = 0;
    int32_t sequence = 0;
    std::string region;  // trialRegionText
    int64_t startMicros = 0;  // wall clock
    int64_t endMicros = 0;    // wall clock
    std::optional<int64_t> plannedMs;  // none for the untimed training trial
    int64_t actualMs = 0;              // on the trial clock
    std::string ended;
    std::vector<std::string> displays;  // displaysShowingSince: each display that showed the trial
    std::vector<std::string> faults;
};
std::string trialRecordLine(const TrialRecordLine& line);
// The region a trial's layout sets up (its steps, as the window carries them out): "corner bottom
// left, x 100, y 0", or "ring, width 10" and, for a ring trial, its switches to a corner.
std::string trialRegionText(TrialLayout layout, bool ringTrial);

std::string sequenceChangeLine(int32_t sequence, int32_t fromTrial, int64_t atMicros);
std::string faultBetweenTrialsLine(std::string_view text, int32_t afterTrial, int64_t atMicros);
// The last line: "complete", or the trial the run ended at (a trial was running) or after, and why.
std::string runEndLine(int32_t trials, bool complete, bool trialRunning, std::string_view cause, int64_t atMicros,
                       int32_t trialsInRun = kTrialsPerRun);

}  // namespace kova
