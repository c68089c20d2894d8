/*
 * Formats the results file's header and trial records, decides whether a Subject ID may name a new
 * file, words the disk messages and runs the open file. ExperimentLog hands each piece to
 * RecordFile, which holds refused ones in order, and keeps its own copy of the header. From
 * RecordFile's counts it works out how many header pieces still wait; the record count and the
 * rescue text both rest on that. The header must therefore be written first, in exactly the number
 * of pieces given to the constructor.
 */
#include "core/experiment/ExperimentLog.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <filesystem>

#include "core/experiment/RunRecord.h"
#include "core/experiment/TrialTables.h"

namespace kova {

std::array<std::string, kHeaderPieceCount> headerPieces(std::string_view subjectId, int32_t sequenceNumber) {
    return {"sID=", std::string(subjectId), "\n", "sequence=", std::to_string(sequenceNumber), "\n"};
}

std::optional<std::string> formatTrialRecord(const TrialRecordValues& values) {
    const char* typeName = contentTypeName(values.contentType);
    if (!typeName) return std::nullopt;
    // A level loaded from a file may lie far outside the stepping limits and print hundreds of
    // digits, so the line grows to whatever length it needs.
    std::string line(128, '\0');
    for (;;) {
        // The level gets six decimals: 0.5 is written as l=0.500000.
        int length = std::snprintf(line.data(), line.size(), "n=%d,v=%d,t=%lld,l=%lf,ring=%s,video_type=%s\n",
                                   static_cast<int>(values.trialNumber), static_cast<int>(values.video),
                                   static_cast<long long>(values.clockMs), values.levelL,
                                   values.ringTrial ? "yes" : "no", typeName);
        if (length < 0) return std::nullopt;
        if (static_cast<std::size_t>(length) < line.size()) {
            line.resize(static_cast<std::size_t>(length));
            return line;
        }
        // snprintf returns the length the whole line needs, without its zero byte, even when the
        // line was cut. A line of 300 characters fails in 128 bytes, the buffer becomes 301, and
        // the second pass fits.
        line.assign(static_cast<std::size_t>(length) + 1, '\0');
    }
}

SubjectIdProblem checkSubjectId(std::string_view subjectId) {
    bool blank = subjectId.find_first_not_of(" \t\n\v\f\r") == std::string_view::npos;
    // The explicit length 2 keeps the zero byte in the set; as a plain C string the set would end
    // after the slash.
    if (blank || subjectId == "." || subjectId == ".." ||
        subjectId.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos)
        return SubjectIdProblem::notAFileName;
    // The run record goes beside the results file: neither may replace anything.
    struct stat st {};
    // lstat does not follow links, so even a dangling symbolic link under either name counts as
    // taken.
    for (const std::string& path : {std::string(subjectId), runRecordPath(subjectId)})
        if (::lstat(path.c_str(), &st) == 0) return SubjectIdProblem::fileExists;
    return SubjectIdProblem::none;
}

const char* subjectIdMessage(SubjectIdProblem problem) {
    switch (problem) {
        case SubjectIdProblem::notAFileName:
            return "The Subject ID cannot be used as a file name!!!";
        case SubjectIdProblem::fileExists:
            return "A results file for this Subject ID exists already!!!";
        case SubjectIdProblem::none:
            break;
    }
    return nullptr;
}

std::string pendingRecordsLine(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " record" : " records") + " not yet on disk";
}

std::string resultsNotWrittenMessage(const std::error_code& error) {
    return "The results file cannot be written (" + error.message() +
           ").\nThe records are kept and written as soon as there is room; do not close the program until "
           "they are on disk.";
}

std::optional<std::uintmax_t> freeBytesFor(const std::string& path) {
    // Keeping the slash makes "/s1" give "/" instead of an empty name; "data/s1" gives "data/".
    const std::string folder = path.find('/') == std::string::npos ? "." : path.substr(0, path.rfind('/') + 1);
    struct statvfs room {};
    if (::statvfs(folder.c_str(), &room) != 0) return std::nullopt;
    // f_bavail counts the blocks open to ordinary users, in units of f_frsize. The cast comes
    // before the multiplication so that the product is computed in the wide type.
    return static_cast<std::uintmax_t>(room.f_bavail) * room.f_frsize;
}

std::string freeSpaceWarning(const std::string& path) {
    const std::optional<std::uintmax_t> available = freeBytesFor(path);
    if (!available || *available >= kLongRunResultsBytes) return {};
    // Whole KiB, rounded down: 524800 free bytes are shown as 512 KiB.
    return "Warning: only " + std::to_string(*available / 1024) + " KiB free for the results file; a long run needs " +
           std::to_string(kLongRunResultsBytes / 1024) + " KiB.\n";
}

std::error_code ExperimentLog::create(const std::string& path) {
    // Absolute, so that a rescue file's folder and the lines about it name it wherever they are read.
    std::error_code ignored;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ignored);
    // When absolute() fails it returns an empty path, and the path as given is kept instead.
    path_ = absolute.empty() ? path : absolute.string();
    header_.clear();
    return file_.open(path, RecordFile::Opening::createNew);
}

std::error_code ExperimentLog::write(std::string_view text) {
    if (!file_.isOpen()) return {};
    // Tested before the append, while the count still leaves this piece out: with six header
    // pieces, counts 0 to 5 are copied and the seventh piece is not.
    if (file_.appendedCount() < headerPieces_) header_ += text;
    return file_.append(text);
}

std::size_t ExperimentLog::headerPiecesWaiting() const {
    // The header's pieces are the first ones appended; those among the waiting are in header_.
    const std::size_t written = file_.appendedCount() - file_.pendingCount();
    // With six header pieces, 8 appended and 5 waiting, 3 are written and 3 header pieces wait.
    // The minimum matters while the header is still being written: 2 appended and both waiting
    // would otherwise give 6.
    return std::min(written < headerPieces_ ? headerPieces_ - written : 0, file_.pendingCount());
}

// Cannot wrap below zero, because headerPiecesWaiting() is at most the pending count.
std::size_t ExperimentLog::pendingCount() const { return file_.pendingCount() - headerPiecesWaiting(); }

std::size_t ExperimentLog::pendingLineCount() const {
    std::size_t lines = 0;
    const std::deque<std::string>& waiting = file_.pendingRecords();
    // Counts line ends, not pieces: the six header pieces make only two lines.
    for (const std::string& piece : waiting) lines += static_cast<std::size_t>(std::count(piece.begin(), piece.end(), '\n'));
    return lines == 0 && !waiting.empty() ? 1 : lines;  // a line begun but not ended still waits
}

std::string ExperimentLog::rescueText() const {
    const std::deque<std::string>& waiting = file_.pendingRecords();
    if (waiting.empty()) return {};
    std::string text = header_;
    // header_ already contains the header pieces that wait, so the loop starts after them;
    // starting at 0 would repeat them in the rescue file.
    for (std::size_t i = headerPiecesWaiting(); i < waiting.size(); ++i) text += waiting[i];
    return text;
}

}  // namespace kova
