#include "core/platform/RecordFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/platform/CheckedOpen.h"

namespace kova {

namespace {
std::error_code lastError() { return {errno, std::generic_category()}; }
}  // namespace

RecordFile::~RecordFile() { close(); }

std::error_code RecordFile::open(const std::string& path, Opening how) {
    close();
    std::error_code error;
    if (how == Opening::createNew) {
        fd_.reset(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (!fd_) return lastError();
    } else {
        fd_ = openOwnFileDescriptor(path, WriteOpening::append, error);
        if (!fd_) return error;
    }
    struct stat status {};
    sizeAtOpen_ = ::fstat(fd_.get(), &status) == 0 ? static_cast<std::size_t>(status.st_size) : 0;
    return {};
}

std::error_code RecordFile::append(std::string_view record) {
    if (!fd_) return std::make_error_code(std::errc::bad_file_descriptor);
    pending_.emplace_back(record);
    return writePending();
}

std::error_code RecordFile::writePending() {
    while (!pending_.empty()) {
        if (const std::error_code error = writeWhole(pending_.front())) return error;
        pending_.pop_front();
    }
    return {};
}

// The descriptor appends, so its offset after a short write is the end of what was written: the
// part is cut off from there.
std::error_code RecordFile::writeWhole(std::string_view record) {
    std::size_t done = 0;
    while (done < record.size()) {
        const ssize_t written = ::write(fd_.get(), record.data() + done, record.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            const std::error_code error = written < 0 ? lastError() : std::make_error_code(std::errc::io_error);
            const off_t end = ::lseek(fd_.get(), 0, SEEK_CUR);
            if (done > 0 && end >= static_cast<off_t>(done)) (void)::ftruncate(fd_.get(), end - static_cast<off_t>(done));
            return error;
        }
        done += static_cast<std::size_t>(written);
    }
    return {};
}

std::error_code RecordFile::close() {
    if (!fd_) return {};
    std::error_code error = writePending();
    if (const std::error_code closing = fd_.close(); closing && !error) error = closing;
    pending_.clear();
    return error;
}

}  // namespace kova
