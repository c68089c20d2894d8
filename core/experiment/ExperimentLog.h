// The results file of a run, named after the subject: two header lines (who, which sequence) and
// one trial record per trial start and per level step. The file is created only if no file of
// that name exists, and every piece is flushed at once so that a crash loses nothing written.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace kova {

// Shown on screen in front of the results lines; never written to the file.
inline constexpr const char* kResultsViewHeading = "FORMAT VERSION 1\n";

// The header in the pieces that go, one after the other, to the results view, the run log and the
// file: "sID=", the Subject ID as typed, "\n", "sequence=", the number in decimal, "\n".
std::array<std::string, 6> headerPieces(std::string_view subjectId, int32_t sequenceNumber);

struct TrialRecordValues {
    int32_t trialNumber;
    int32_t video;
    int64_t clockMs;  // time since the trial started
    double levelL;
    bool ringTrial;
    int32_t contentType;
};

// "n=%d,v=%d,t=%d,l=%lf,ring=%s,video_type=%s\n"; no record for a content type outside 0..4.
std::optional<std::string> formatTrialRecord(const TrialRecordValues& values);

// Whether a Subject ID may name a new results file in the working directory.
enum class SubjectIdProblem {
    none,
    notAFileName,  // blank, "." or "..", or holds '/' or a zero byte
    fileExists,    // a results file (or anything else) of that name is already there
};
SubjectIdProblem checkSubjectId(std::string_view subjectId);
// The message box text for a problem (nullptr for none).
const char* subjectIdMessage(SubjectIdProblem problem);

inline constexpr const char* kResultsFileFailedMessage = "Couldn't create the results file!!!";

// The open results file. Creating never replaces an existing file, even one that appears after the
// check above. Text is written as text, never used as a format. Closed by the destructor.
class ExperimentLog {
public:
    ExperimentLog() = default;
    ~ExperimentLog();
    ExperimentLog(const ExperimentLog&) = delete;
    ExperimentLog& operator=(const ExperimentLog&) = delete;

    // Creates the file at path; false if it exists or cannot be created (the log stays closed).
    bool create(const std::string& path);
    bool isOpen() const { return file_ != nullptr; }
    // Writes and flushes; nothing happens while closed.
    void write(std::string_view text);
    void close();

private:
    std::FILE* file_ = nullptr;
};

}  // namespace kova
