/*
 * Queues text records and appends them to a file in order. append() puts the record at the back of
 * pending_, then writePending() writes from the front and stops at the first failure, so a record
 * cannot overtake an older one. writeWhole() has cutBack() remove what a failed write left behind,
 * because the retry starts again at the record's first byte.
 */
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

// Gives pending records a last try, but the error is lost; a caller that needs it calls close()
// first.
RecordFile::~RecordFile() { close(); }

std::error_code RecordFile::open(const std::string& path, Opening how) {
    // Records of the previous file get their last try here, and what still fails is dropped, so
    // pendingRecords() has to be saved before reopening.
    close();
    pending_.clear();
    appended_ = 0;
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
    ++appended_;
    return writePending();
}

std::error_code RecordFile::writePending() {
    while (!pending_.empty()) {
        // Taken off the queue after its write, so a failed record keeps its place.
        if (const std::error_code error = writeWhole(pending_.front())) return error;
        pending_.pop_front();
    }
    return {};
}

// The descriptor appends, so its offset after a short write is the end of what this writer wrote.
// The part is cut off only while the file still ends there: whatever another writer appended after
// it stays, and so does the part.
std::error_code RecordFile::cutBack(std::size_t part) {
    const off_t end = ::lseek(fd_.get(), 0, SEEK_CUR);
    struct stat status {};
    if (end < 0 || ::fstat(fd_.get(), &status) != 0) return lastError();
    // With 30 bytes of a record added to a 100-byte file, the offset is 130: a size of 130 is cut
    // to 100, while 150 means someone else has appended.
    if (status.st_size != end || end < static_cast<off_t>(part)) return RecordFileError::othersAppended;
    if (::ftruncate(fd_.get(), end - static_cast<off_t>(part)) != 0) return lastError();
    return {};
}

std::error_code RecordFile::writeWhole(std::string_view record) {
    std::size_t done = 0;
    while (done < record.size()) {
        const ssize_t written = ::write(fd_.get(), record.data() + done, record.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            // A write of zero bytes counts as an I/O error, or the loop could spin forever.
            const std::error_code error = written < 0 ? lastError() : std::make_error_code(std::errc::io_error);
            if (done > 0) {
                if (const std::error_code failed = cutBack(done)) cutBackFailure_ = failed;
            }
            return error;
        }
        done += static_cast<std::size_t>(written);
    }
    return {};
}

std::error_code RecordFile::close() {
    if (!fd_) return {};
    std::error_code error = writePending();
    // An earlier write error wins over the one from closing.
    if (const std::error_code closing = fd_.close(); closing && !error) error = closing;
    return error;
}

std::error_code make_error_code(RecordFileError error) {
    static const struct : std::error_category {
        const char* name() const noexcept override { return "record file"; }
        std::string message(int) const override { return "another program has appended to the file since"; }
    } category;
    return {static_cast<int>(error), category};
}

}  // namespace kova
