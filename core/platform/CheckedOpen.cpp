/*
 * Opens files by path and judges each from its open descriptor with fstat, so the checks hold for
 * the very file that is then read or written, even if the name changes meanwhile. Both descriptor
 * functions open with O_NONBLOCK, check, and clear the flag before handing the descriptor out; the
 * file and stream helpers build on them. Failures travel as std::error_code, either errno values
 * in the generic category or FileKindError values in a category of their own.
 */
#include "core/platform/CheckedOpen.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kova {

namespace {

std::error_code lastError() { return {errno, std::generic_category()}; }

}  // namespace

UniqueFd openOwnFileDescriptor(const std::string& path, WriteOpening how, std::error_code& error) {
    // O_NONBLOCK: a FIFO planted under the name must not hold the program until someone reads it.
    const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC |
                      (how == WriteOpening::append ? O_APPEND : 0);
    UniqueFd fd(::open(path.c_str(), flags, 0666));
    if (!fd) {
        // With O_NOFOLLOW, a link as the last part of path fails with ELOOP.
        error = errno == ELOOP ? make_error_code(FileKindError::symbolicLink) : lastError();
        return fd;
    }
    struct stat status {};
    error.clear();
    if (::fstat(fd.get(), &status) != 0) error = lastError();
    else if (S_ISDIR(status.st_mode)) error = make_error_code(FileKindError::folder);
    else if (!S_ISREG(status.st_mode)) error = make_error_code(FileKindError::notRegular);
    else if (status.st_uid != ::geteuid()) error = make_error_code(FileKindError::otherUsersFile);
    // Truncated only now that it is known to be ours.
    else if (how == WriteOpening::truncate && ::ftruncate(fd.get(), 0) != 0) error = lastError();
    if (error) return {};
    // A regular file never blocked; writes must not return EAGAIN either.
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    return fd;
}

std::error_code writeAllBytes(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0 && errno == EINTR) continue;
        // A write of 0 bytes sets no errno, so it gets a reason of its own instead of looping
        // without end.
        if (written <= 0) return written < 0 ? lastError() : std::make_error_code(std::errc::io_error);
        // After a short write, say 4096 of 10000 bytes, the remaining 5904 go round again.
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

// The old contents are gone once the open succeeds, so a later failure leaves the file empty or
// with only the first part of text.
std::error_code writeOwnFile(const std::string& path, std::string_view text, bool sync) {
    std::error_code error;
    UniqueFd fd = openOwnFileDescriptor(path, WriteOpening::truncate, error);
    if (!fd) return error;
    error = writeAllBytes(fd.get(), text);
    if (!error && sync && ::fsync(fd.get()) != 0) error = lastError();
    // Closing can report a late write error; it counts only when nothing failed earlier, so the
    // first reason is kept.
    if (const std::error_code closing = fd.close(); closing && !error) error = closing;
    return error;
}

std::error_code make_error_code(FileKindError error) {
    // Error categories compare by address, so one static object has to serve every code made here.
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

UniqueFd openRegularFileDescriptor(const std::string& path, std::error_code& error, unsigned* refusedMode) {
    if (refusedMode) *refusedMode = 0;
    // The kind is still unknown here, so the flags must also suit a FIFO, which would wait for a
    // writer, and a terminal, which could become the controlling one.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd) {
        error = lastError();
        return fd;
    }
    error.clear();
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0) error = lastError();
    else if (S_ISDIR(status.st_mode)) error = make_error_code(FileKindError::folder);
    else if (!S_ISREG(status.st_mode)) error = make_error_code(FileKindError::notRegular);
    if (error) {
        // The category tells a refusal for kind from a failed fstat, which leaves no mode to
        // report; any FileKindError would do for the comparison.
        if (refusedMode && error.category() == make_error_code(FileKindError::folder).category())
            *refusedMode = status.st_mode;
        return {};
    }
    // O_NONBLOCK never mattered for a regular file; cleared so that readers get ordinary reads.
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags >= 0) (void)::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

UniqueFile openRegularFileForReading(const std::string& path, std::error_code& error) {
    UniqueFd fd = openRegularFileDescriptor(path, error);
    if (!fd) return nullptr;
    // fd stays the owner while fdopen can still fail; it lets go only after success, as two owners
    // would close the same descriptor twice.
    UniqueFile file(::fdopen(fd.get(), "r"));
    if (!file) {
        error = lastError();
        return nullptr;
    }
    fd.release();  // the stream's now
    return file;
}

std::error_code readWholeStream(std::FILE* file, std::size_t limit, std::string& bytes) {
    bytes.clear();
    // A file already known to be too long is refused before it is read; one still growing is caught
    // by the count below.
    struct stat status {};
    const long position = std::ftell(file);
    // At position 100 of a 1100-byte file 1000 bytes are left, which a limit of 1000 accepts and
    // 999 refuses. If ftell or fstat fails, only the count in the loop applies.
    if (::fstat(::fileno(file), &status) == 0 && position >= 0 && status.st_size > position &&
        static_cast<unsigned long long>(status.st_size - position) > limit)
        return std::make_error_code(std::errc::file_too_large);
    char chunk[65536];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        if (bytes.size() + got > limit) return std::make_error_code(std::errc::file_too_large);
        bytes.append(chunk, got);
    }
    // fread gives 0 both at the end and on an error. EIO stands in for an errno of 0, which would
    // read as success.
    if (std::ferror(file)) return {errno ? errno : EIO, std::generic_category()};
    return {};
}

// bytes keeps its earlier contents when the open fails, but is cleared once reading starts.
std::error_code readRegularFile(const std::string& path, std::size_t limit, std::string& bytes) {
    std::error_code error;
    const UniqueFile file = openRegularFileForReading(path, error);
    return file ? readWholeStream(file.get(), limit, bytes) : error;
}

}  // namespace kova
