#include "core/state/RunLog.h"

#include <cstdarg>
#include <sys/stat.h>
#include <cerrno>

namespace kova {

bool ensureDriveFolder() {
    if (::mkdir("C:", 0777) == 0) return true;
    struct stat st {};
    return errno == EEXIST && ::stat("C:", &st) == 0 && S_ISDIR(st.st_mode);
}

std::string runLogPathFor(const std::tm& localTime) {
    char name[64];
    std::strftime(name, sizeof name, "log-%d-%m-%y_%H.%M.log", &localTime);
    return std::string(kDrivePrefix) + name;
}

RunLog::~RunLog() { close(); }

bool RunLog::open(const std::string& path) {
    close();
    file_ = std::fopen(path.c_str(), "w");
    return file_ != nullptr;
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
