#include "core/publish/ValueFiles.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/platform/CheckedOpen.h"

namespace kova {

namespace {

std::error_code lastError() { return {errno, std::generic_category()}; }

bool folderRefusesNewFiles(const std::error_code& error) {
    return error == std::errc::permission_denied || error == std::errc::operation_not_permitted ||
           error == std::errc::read_only_file_system;
}

}  // namespace

std::error_code replaceValueFile(const std::string& path, std::string_view text) {
    // Something planted under the name (a link, another user's file, a FIFO) is neither written
    // through nor replaced.
    struct stat existing {};
    if (::lstat(path.c_str(), &existing) == 0) {
        if (S_ISLNK(existing.st_mode)) return make_error_code(FileKindError::symbolicLink);
        if (S_ISDIR(existing.st_mode)) return make_error_code(FileKindError::folder);
        if (!S_ISREG(existing.st_mode)) return make_error_code(FileKindError::notRegular);
        if (existing.st_uid != ::geteuid()) return make_error_code(FileKindError::otherUsersFile);
    }
    // The folder holds the value files only when it is the program's own (see the run log's
    // folder check); a plain rename suffices, no sync: readers share the page cache.
    const std::size_t slash = path.rfind('/');
    std::string temporary = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + ".kova-value-XXXXXX";
    UniqueFd fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!fd) {
        const std::error_code error = lastError();
        return folderRefusesNewFiles(error) ? writeOwnFile(path, text) : error;
    }
    const mode_t mask = ::umask(0);
    ::umask(mask);
    std::error_code error;
    if (::fchmod(fd.get(), 0666 & ~mask) != 0) error = lastError();
    if (!error) error = writeAllBytes(fd.get(), text);
    if (const std::error_code closing = fd.close(); closing && !error) error = closing;
    if (!error && std::rename(temporary.c_str(), path.c_str()) != 0) error = lastError();
    if (error) ::unlink(temporary.c_str());
    // A sticky folder lets a file be made but not another's file be replaced.
    if (error && folderRefusesNewFiles(error)) return writeOwnFile(path, text);
    return error;
}

}  // namespace kova
