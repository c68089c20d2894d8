#include "core/state/RunLog.h"

#include <cerrno>
#include <cstdarg>
#include <sys/stat.h>
#include <unistd.h>

#include "core/platform/CheckedOpen.h"

namespace kova {

namespace {
constexpr const char* kDriveFolder = "C:";
}  // namespace

bool ensureDriveFolder() {
    if (::mkdir(kDriveFolder, 0777) == 0) return true;
    struct stat st {};
    return errno == EEXIST && ::stat(kDriveFolder, &st) == 0 && S_ISDIR(st.st_mode);
}

std::string runLogPathFor(const std::tm& localTime) {
    char name[64];
    std::strftime(name, sizeof name, "log-%d-%m-%y_%H.%M.log", &localTime);
    return std::string(kDrivePrefix) + name;
}

std::string driveFolderWarning() {
    struct stat folder {};
    if (::stat(kDriveFolder, &folder) != 0 || !S_ISDIR(folder.st_mode)) return {};
    if (folder.st_uid != ::geteuid())
        return "Warning: the folder C: belongs to another user, who may read and replace the files written there\n";
    if (folder.st_mode & S_IWOTH)
        return "Warning: the folder C: can be written by other users, who may replace the files written there\n";
    return {};
}

RunLog::~RunLog() { close(); }

bool RunLog::open(const std::string& path) {
    close();
    std::string reason;
    file_ = openOwnFileForWriting(path, WriteOpening::append, reason);
    if (!file_) {
        // Something planted under the log's name is worth a word; a missing or unusable folder is not.
        struct stat existing {};
        if (::lstat(path.c_str(), &existing) == 0)
            std::fprintf(stderr, "Run log %s %s: running without a run log\n", path.c_str(), reason.c_str());
        return false;
    }
    // An earlier start in the same minute left its log: keep it, and begin this run on a line of
    // its own.
    struct stat status {};
    if (::fstat(::fileno(file_), &status) == 0 && status.st_size > 0) writeText("\n");
    return true;
}

std::string RunLog::openForNow() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::string path = runLogPathFor(local);
    open(path);
    const std::string warning = driveFolderWarning();
    if (!warning.empty()) {
        std::fputs(warning.c_str(), stderr);
        writeText(warning);
    }
    return path;
}

void RunLog::close() {
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
    }
}

void RunLog::print(const char* format, ...) {
    if (!file_) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(file_, format, args);
    va_end(args);
    std::fflush(file_);
}

void RunLog::writeText(std::string_view text) {
    if (!file_) return;
    std::fwrite(text.data(), 1, text.size(), file_);
    std::fflush(file_);
}

}  // namespace kova
