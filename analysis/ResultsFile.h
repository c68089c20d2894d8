// Reading an experiment results file back: the two header lines ("sID=...", "sequence=...") and the
// trial records "n=%d,v=%d,t=%d,l=%lf,ring=%s,video_type=%s", one per trial start and level step.
// Used by the offline analysis tool, so it is strict: anything that is not such a file is reported
// with the line number and what was expected there. Errors are values, never exceptions.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kova {

// One trial record as written to the results file.
struct ResultsRecord {
    int trial = 0;          // n
    int video = 0;          // v
    int timeMs = 0;         // t, milliseconds since the trial started
    double level = 0.0;     // l
    bool ring = false;      // ring=yes
    int contentType = 0;    // 0..4, see contentTypeName (TrialTables.h)
    int lineNumber = 0;     // where it came from, for messages
};

struct ResultsFile {
    std::string subjectId;
    int sequence = 0;
    std::vector<ResultsRecord> records;
    // Set when a last line without its line end was dropped (see ResultsParseOptions).
    std::string droppedTruncatedLine;
    int droppedTruncatedLineNumber = 0;
};

// A run of 17 trials with a step every second is well below 1 MB; this leaves room for remote
// controls that step far faster, and stops a device or a stray huge file from eating the memory.
inline constexpr std::size_t kMaxResultsFileBytes = 64u << 20;

struct ResultsParseOptions {
    // A run cut off mid-write leaves a partial last line. By default that is an error; with this set
    // the partial line is dropped and recorded in ResultsFile::droppedTruncatedLine.
    bool dropTruncatedLastLine = false;
    // readResultsFile refuses larger files.
    std::size_t maxBytes = kMaxResultsFileBytes;
};

// Why a file was not read.
struct ResultsError {
    int lineNumber = 0;  // 0 for the file as a whole (cannot be read, not a regular file, too large)
    std::string message;
    // The fault is a last line without its line end that is not a whole record.
    bool truncatedLastLine = false;
    // The file does not even start like a results file (no "sID=" header where it should be), as
    // opposed to a results file that is damaged further on.
    bool notAResultsFile = false;

    // "line N: message", or just the message for line 0.
    std::string text() const;
};

struct ResultsRead {
    ResultsFile file;                   // meaningful only without an error
    std::optional<ResultsError> error;  // set when the text is not a results file
    [[nodiscard]] bool ok() const { return !error.has_value(); }
};

// Parses the whole text of a results file. A leading "FORMAT VERSION 1" line (as shown in the
// on-screen results view) is skipped; "\r\n" line ends and empty lines are accepted.
[[nodiscard]] ResultsRead parseResultsText(std::string_view text, const ResultsParseOptions& options = {});

// Reads and parses the regular file at path (no devices, pipes or folders; at most
// options.maxBytes). The file is opened without blocking, so a pipe never hangs the reader.
[[nodiscard]] ResultsRead readResultsFile(const std::string& path, const ResultsParseOptions& options = {});

// A results file and a rescue file written for it when its records could not reach it (the header,
// then those records): the results file's records, then the rescue file's. A results file that
// holds no more than the start of that header (the disk refused the rest) gives way to the rescue
// file; otherwise both headers must name the same subject and sequence.
[[nodiscard]] ResultsRead joinRescue(std::string_view resultsText, std::string_view rescueText,
                       const ResultsParseOptions& options = {});

// Reads the text of the regular file at path as readResultsFile does; an error when it cannot.
[[nodiscard]] std::optional<ResultsError> readResultsText(const std::string& path, std::string& text,
                                            const ResultsParseOptions& options = {});

// The rescue files written for the results file at path and still beside it ("PATH.rescue",
// "PATH.rescue-2", ..., in the order they were made, then those under a drawn name,
// "PATH.rescue-x3Fq9Z", by name); only files of the results file's own owner.
std::vector<std::string> rescueFilesBeside(const std::string& path);

}  // namespace kova
