/*
 * Hands log lines to one RecordFile and turns its errors into messages on standard error. open
 * closes the previous log before starting the next; print formats a line and passes it to
 * writeText, which appends it. The results of writeText and writePending both go through
 * noteOutcome, so a lasting failure is reported once, while close reports the lines it has to give
 * up.
 */
#include "core/state/RunLog.h"

#include <cerrno>
#include <cstdarg>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>


namespace kova {

namespace {
constexpr const char* kDriveFolder = "C:";
}  // namespace

bool ensureDriveFolder() {
    if (::mkdir(kDriveFolder, 0777) == 0) return true;
    struct stat st {};
    // EEXIST also comes back for a plain file of that name, so stat must confirm a directory;
    // errno is tested first because stat may overwrite it.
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
    // Closing comes before path_ changes, so that messages about the old log still name it.
    close();
    path_ = path;
    failureSaid_ = false;
    if (const std::error_code error = file_.open(path, RecordFile::Opening::append)) {
        // Something planted under the log's name is worth a word; a missing or unusable folder is not.
        struct stat existing {};
        // lstat does not follow links, so even a dangling link under this name counts as existing.
        if (::lstat(path.c_str(), &existing) == 0)
            std::fprintf(stderr, "Run log %s %s: running without a run log\n", path.c_str(), error.message().c_str());
        return false;
    }
    // An earlier start in the same minute left its log: keep it, and begin this run on a line of
    // its own.
    if (file_.sizeAtOpen() > 0) writeText("\n");
    return true;
}

std::string RunLog::openForNow() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::string path = runLogPathFor(local);
    open(path);
    return path;
}

void RunLog::close() {
    if (!file_.isOpen()) return;
    const std::error_code error = file_.close();
    noteCutBack();
    if (error && file_.pendingCount() > 0)
        std::fprintf(stderr, "Run log %s: %zu lines could not be written\n", path_.c_str(), file_.pendingCount());
    // Lines given up here must not carry over into a log opened later.
    file_.dropPending();
}

void RunLog::noteCutBack() {
    if (const std::error_code failed = file_.takeCutBackFailure())
        std::fprintf(stderr, "Run log %s: a line written in part could not be taken back (%s): the log holds part of it\n",
                     path_.c_str(), failed.message().c_str());
}

std::error_code RunLog::writePending() {
    if (!file_.isOpen()) return {};
    const std::error_code error = file_.writePending();
    noteOutcome(error);
    return error;
}

void RunLog::noteOutcome(const std::error_code& error) {
    noteCutBack();
    if (!error) {
        // A success arms the message again: failure, failure, success, failure gives two messages,
        // not three.
        failureSaid_ = false;
        return;
    }
    if (failureSaid_) return;
    failureSaid_ = true;
    std::fprintf(stderr, "Run log %s cannot be written (%s): its lines wait until there is room\n", path_.c_str(),
                 error.message().c_str());
}

void RunLog::print(const char* format, ...) {
    if (!file_.isOpen()) return;
    va_list args;
    va_start(args, format);
    va_list again;
    // The first vsnprintf uses up args, so a second pass needs its own copy.
    va_copy(again, args);
    char small[256];
    const int length = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (length < 0) {
        va_end(again);
        return;
    }
    std::string line;
    // length leaves out the terminating zero: 255 characters fit the 256 bytes, while 256 need the
    // second pass, whose extra byte is cut off again.
    if (static_cast<std::size_t>(length) < sizeof small) {
        line.assign(small, static_cast<std::size_t>(length));
    } else {
        line.resize(static_cast<std::size_t>(length) + 1);
        std::vsnprintf(line.data(), line.size(), format, again);
        line.resize(static_cast<std::size_t>(length));
    }
    va_end(again);
    writeText(line);
}

void RunLog::writeText(std::string_view text) {
    if (!file_.isOpen()) return;
    noteOutcome(file_.append(text));
}

}  // namespace kova
