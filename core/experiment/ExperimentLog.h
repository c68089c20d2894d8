// The results file of a run, named after the subject: two header lines (who, which sequence) and
// one trial record per trial start and per level step. The file is created only if no file of
// that name exists, and every piece goes to the file at once so that a crash loses nothing written.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "core/platform/RecordFile.h"

namespace kova {

// Shown on screen in front of the results lines; never written to the file.
inline constexpr const char* kResultsViewHeading = "FORMAT VERSION 1\n";

// The header in the pieces that go, one after the other, to the results view, the run log and the
// file: "sID=", the Subject ID as typed, "\n", "sequence=", the number in decimal, "\n".
inline constexpr std::size_t kHeaderPieceCount = 6;
std::array<std::string, kHeaderPieceCount> headerPieces(std::string_view subjectId, int32_t sequenceNumber);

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
    fileExists,    // a results file (or anything else) of that name, or of its run record, is already there
};
SubjectIdProblem checkSubjectId(std::string_view subjectId);
// The message box text for a problem (nullptr for none).
const char* subjectIdMessage(SubjectIdProblem problem);

inline constexpr const char* kResultsFileFailedMessage = "Couldn't create the results file!!!";

// Text of the panel's persistent line while records wait in memory for room on the disk.
std::string pendingRecordsLine(std::size_t count);
// The message box text when the results file refuses a record.
std::string resultsNotWrittenMessage(const std::error_code& error);

// The room a long run's results file needs (a generous bound on its records); less free space in
// the results folder at the run start is worth a warning.
inline constexpr std::uintmax_t kLongRunResultsBytes = 1024 * 1024;
// The warning line for the status view when the folder of path has less room than that; empty
// when it has enough (or its room cannot be told).
std::string freeSpaceWarning(const std::string& path);
// The free bytes in the folder that holds path (a plain name: the working directory); nothing when
// they cannot be told.
std::optional<std::uintmax_t> freeBytesFor(const std::string& path);

// The open results file. Creating never replaces an existing file, even one that appears after the
// check above. Text is written as text, never used as a format; each piece is a whole record (see
// RecordFile), kept in memory in order while the disk refuses it. Closed by the destructor.
class ExperimentLog {
public:
    // headerPieces: how many of the first pieces written are the file's header, which a rescue file
    // begins with (the results file's six; a run record's header is one piece).
    explicit ExperimentLog(std::size_t headerPieces = kHeaderPieceCount) : headerPieces_(headerPieces) {}
    // Creates the file at path; the reason when it exists or cannot be created (the log stays closed).
    [[nodiscard]] std::error_code create(const std::string& path);
    [[nodiscard]] bool isOpen() const { return file_.isOpen(); }
    // Writes the pending pieces, then this one; nothing happens while closed. Returns why some
    // piece is still not in the file.
    [[nodiscard]] std::error_code write(std::string_view text);
    [[nodiscard]] std::error_code writePending() { return file_.isOpen() ? file_.writePending() : std::error_code(); }
    // Whether anything (the header included) waits for room on the disk.
    [[nodiscard]] bool hasPending() const { return file_.pendingCount() > 0; }
    // Records still waiting for room on the disk: the pieces after the header.
    std::size_t pendingCount() const;
    // Lines still waiting, the header's among them (a line begun but not ended counts).
    std::size_t pendingLineCount() const;
    // One last try for the waiting records, then closes; those still waiting stay for rescueText().
    [[nodiscard]] std::error_code close() { return file_.close(); }
    const std::string& path() const { return path_; }

    // What a rescue file holds for the records still waiting: the whole header, then the waiting
    // pieces that follow it. Empty when nothing waits.
    std::string rescueText() const;
    // Forgets the waiting records, once they are saved elsewhere (or given up).
    void dropPending() { file_.dropPending(); }
    // Why part of a refused record stayed in the file (see RecordFile); empty when none did.
    [[nodiscard]] std::error_code takeCutBackFailure() { return file_.takeCutBackFailure(); }

private:
    RecordFile file_;
    std::string path_;
    std::size_t headerPieces_;
    std::string header_;  // the header's pieces as written, for a rescue file
    // The header's pieces among the waiting ones (they come first).
    std::size_t headerPiecesWaiting() const;
};

}  // namespace kova
