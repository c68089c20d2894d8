#include "core/platform/CheckedOpen.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kova {

namespace {

std::string systemReason(int error) { return std::strerror(error); }

// Clears O_NONBLOCK once the descriptor is known to be a regular file (where it never mattered)
// and hands it to a stream.
std::FILE* streamOf(int fd, const char* mode, std::string& reason) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    std::FILE* file = ::fdopen(fd, mode);
    if (!file) {
        reason = systemReason(errno);
        ::close(fd);
    }
    return file;
}

}  // namespace

int openOwnFileDescriptor(const std::string& path, WriteOpening how, std::error_code& error) {
    // O_NONBLOCK: a FIFO planted under the name must not hold the program until someone reads it.
    const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC |
                      (how == WriteOpening::append ? O_APPEND : 0);
    const int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0) {
        error = errno == ELOOP ? make_error_code(FileKindError::symbolicLink) : std::error_code(errno, std::generic_category());
        return -1;
    }
    struct stat status {};
    error.clear();
    if (::fstat(fd, &status) != 0) error.assign(errno, std::generic_category());
    else if (S_ISDIR(status.st_mode)) error = make_error_code(FileKindError::folder);
    else if (!S_ISREG(status.st_mode)) error = make_error_code(FileKindError::notRegular);
    else if (status.st_uid != ::geteuid()) error = make_error_code(FileKindError::otherUsersFile);
    // Truncated only now that it is known to be ours.
    else if (how == WriteOpening::truncate && ::ftruncate(fd, 0) != 0) error.assign(errno, std::generic_category());
    if (error) {
        ::close(fd);
        return -1;
    }
    // A regular file never blocked; writes must not return EAGAIN either.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

std::FILE* openOwnFileForWriting(const std::string& path, WriteOpening how, std::string& reason) {
    std::error_code error;
    const int fd = openOwnFileDescriptor(path, how, error);
    if (fd < 0) {
        reason = error.message();
        return nullptr;
    }
    return streamOf(fd, how == WriteOpening::append ? "a" : "w", reason);
}

std::error_code make_error_code(FileKindError error) {
    static const struct : std::error_category {
        const char* name() const noexcept override { return "file kind"; }
        std::string message(int code) const override {
            switch (static_cast<FileKindError>(code)) {
                case FileKindError::folder: return "is a folder";
                case FileKindError::symbolicLink: return "is a symbolic link";
                case FileKindError::otherUsersFile: return "belongs to another user";
                case FileKindError::notRegular: break;
            }
            return "is not a regular file";
        }
        // A folder is still the system's "is a directory" to anyone who compares.
        bool equivalent(int code, const std::error_condition& condition) const noexcept override {
            return (code == static_cast<int>(FileKindError::folder) && condition == std::errc::is_a_directory) ||
                   std::error_category::equivalent(code, condition);
        }
    } category;
    return {static_cast<int>(error), category};
}

std::FILE* openRegularFileForReading(const std::string& path, std::error_code& error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error.assign(errno, std::generic_category());
        return nullptr;
    }
    error.clear();
    struct stat status {};
    if (::fstat(fd, &status) != 0) error.assign(errno, std::generic_category());
    else if (S_ISDIR(status.st_mode)) error = make_error_code(FileKindError::folder);
    else if (!S_ISREG(status.st_mode)) error = make_error_code(FileKindError::notRegular);
    if (error) {
        ::close(fd);
        return nullptr;
    }
    std::string reason;
    std::FILE* file = streamOf(fd, "r", reason);
    if (!file) error.assign(EIO, std::generic_category());
    return file;
}

std::FILE* openRegularFileForReading(const std::string& path, std::string& reason) {
    std::error_code error;
    std::FILE* file = openRegularFileForReading(path, error);
    if (!file) reason = error.message();
    return file;
}

bool readRegularFile(const std::string& path, std::size_t limit, std::string& bytes, std::string& reason) {
    std::FILE* file = openRegularFileForReading(path, reason);
    if (!file) return false;
    bytes.clear();
    char chunk[4096];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        if (bytes.size() + got > limit) {
            std::fclose(file);
            reason = "is longer than " + std::to_string(limit) + " bytes";
            return false;
        }
        bytes.append(chunk, got);
    }
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) reason = "cannot be read";
    return !failed;
}

}  // namespace kova
