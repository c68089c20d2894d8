// Reading an experiment results file back: the two header lines ("sID=...", "sequence=...") and the
// trial records "n=%d,v=%d,t=%d,l=%lf,ring=%s,video_type=%s", one per trial start and level step.
// Used by the offline analysis tool, so it is strict: anything that is not such a file is reported
// with the line number and what was expected there.
#pragma once

#include <stdexcept>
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

struct ResultsParseOptions {
    // A run cut off mid-write leaves a partial last line. By default that is an error; with this set
    // the partial line is dropped and recorded in ResultsFile::droppedTruncatedLine.
    bool dropTruncatedLastLine = false;
};

// A malformed results file. what() reads "line N: ..." (just the message when N is 0, a file that
// cannot be read).
class ResultsFormatError : public std::runtime_error {
public:
    ResultsFormatError(int lineNumber, const std::string& message, bool truncatedLastLine = false);
    int lineNumber() const { return lineNumber_; }
    // The fault is a last line without its line end that is not a whole record.
    bool truncatedLastLine() const { return truncatedLastLine_; }

private:
    int lineNumber_;
    bool truncatedLastLine_;
};

// Parses the whole text of a results file. A leading "FORMAT VERSION 1" line (as shown in the
// on-screen results view) is skipped; "\r\n" line ends and empty lines are accepted. Throws
// ResultsFormatError.
ResultsFile parseResultsText(std::string_view text, const ResultsParseOptions& options = {});

// Reads and parses the file at path. Throws ResultsFormatError (line 0 when the file cannot be read).
ResultsFile readResultsFile(const std::string& path, const ResultsParseOptions& options = {});

}  // namespace kova
