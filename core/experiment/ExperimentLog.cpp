#include "core/experiment/ExperimentLog.h"

#include <sys/stat.h>

#include "core/experiment/TrialTables.h"

namespace kova {

std::array<std::string, 6> headerPieces(std::string_view subjectId, int32_t sequenceNumber) {
    return {"sID=", std::string(subjectId), "\n", "sequence=", std::to_string(sequenceNumber), "\n"};
}

std::optional<std::string> formatTrialRecord(const TrialRecordValues& values) {
    const char* typeName = contentTypeName(values.contentType);
    if (!typeName) return std::nullopt;
    // A level loaded from a file may lie far outside the stepping limits and print hundreds of
    // digits, so the line grows to whatever length it needs.
    std::string line(128, '\0');
    for (;;) {
        int length = std::snprintf(line.data(), line.size(), "n=%d,v=%d,t=%lld,l=%lf,ring=%s,video_type=%s\n",
                                   static_cast<int>(values.trialNumber), static_cast<int>(values.video),
                                   static_cast<long long>(values.clockMs), values.levelL,
                                   values.ringTrial ? "yes" : "no", typeName);
        if (length < 0) return std::nullopt;
        if (static_cast<std::size_t>(length) < line.size()) {
            line.resize(static_cast<std::size_t>(length));
            return line;
        }
        line.assign(static_cast<std::size_t>(length) + 1, '\0');
    }
}

SubjectIdProblem checkSubjectId(std::string_view subjectId) {
    bool blank = subjectId.find_first_not_of(" \t\n\v\f\r") == std::string_view::npos;
    if (blank || subjectId == "." || subjectId == ".." ||
        subjectId.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos)
        return SubjectIdProblem::notAFileName;
    struct stat st {};
    if (::lstat(std::string(subjectId).c_str(), &st) == 0) return SubjectIdProblem::fileExists;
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

ExperimentLog::~ExperimentLog() { close(); }

bool ExperimentLog::create(const std::string& path) {
    close();
    file_ = std::fopen(path.c_str(), "wx");  // O_CREAT | O_EXCL: never replaces a file
    return file_ != nullptr;
}

void ExperimentLog::write(std::string_view text) {
    if (!file_) return;
    std::fwrite(text.data(), 1, text.size(), file_);
    std::fflush(file_);
}

void ExperimentLog::close() {
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
    }
}

}  // namespace kova
