#include "core/files/ReplaceFile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/platform/UniqueHandles.h"

namespace kova {

namespace {
std::error_code lastError() { return {errno, std::generic_category()}; }

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// A link is written through, as opening it for writing would, instead of being replaced.
std::string resolvedTarget(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) return path;
    std::string target(resolved);
    std::free(resolved);
    return target;
}

// The mode a freshly created file would get, or the present file's own.
mode_t modeFor(const std::string& target) {
    struct stat info {};
    if (::stat(target.c_str(), &info) == 0) return info.st_mode & 07777;
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

void syncFolder(const std::string& folder) {
    const UniqueFd fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd) ::fsync(fd.get());
}

// Only a regular file that opens for writing is truncated, so a failure to open leaves it whole.
std::error_code writeInPlace(const std::string& target, std::string_view bytes) {
    UniqueFd fd(::open(target.c_str(), O_WRONLY | O_CLOEXEC));
    if (!fd) return lastError();
    std::error_code error;
    if (::ftruncate(fd.get(), 0) != 0 || !writeAll(fd.get(), bytes) || ::fsync(fd.get()) != 0) error = lastError();
    if (const std::error_code closing = fd.close(); closing && !error) error = closing;
    return error;
}
}  // namespace

// Where the folder does not let the target be replaced, a plain write may still be allowed.
bool mayWriteInPlace(const std::error_code& error, const std::string& target) {
    if (error != std::errc::permission_denied && error != std::errc::operation_not_permitted) return false;
    struct stat info {};
    return ::stat(target.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(target.c_str(), W_OK) == 0;
}

std::error_code replaceFileContents(const std::string& path, std::string_view bytes) {
    const std::string target = resolvedTarget(path);
    const std::string folder = target.substr(0, target.rfind('/') + 1);  // "" for a bare name
    // A short fixed name, so that a long target name cannot make it too long.
    std::string temporary = folder + ".kova-save-XXXXXX";
    UniqueFd fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!fd) {
        const std::error_code error = lastError();
        return mayWriteInPlace(error, target) ? writeInPlace(target, bytes) : error;
    }
    std::error_code error;
    if (::fchmod(fd.get(), modeFor(target)) != 0 || !writeAll(fd.get(), bytes) || ::fsync(fd.get()) != 0)
        error = lastError();
    if (const std::error_code closing = fd.close(); closing && !error) error = closing;
    if (!error && std::rename(temporary.c_str(), target.c_str()) != 0) error = lastError();
    if (error) {
        ::unlink(temporary.c_str());
        // A sticky folder, for one, lets a file be made but not another's file be replaced.
        return mayWriteInPlace(error, target) ? writeInPlace(target, bytes) : error;
    }
    syncFolder(folder);
    return {};
}

}  // namespace kova
