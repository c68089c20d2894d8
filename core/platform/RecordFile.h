// An append-only text file written in whole records (a line, or a piece of one). A record that
// cannot be written whole (a full disk, a failing device) is cut back off the file, so the file
// always ends after a whole record, and kept in memory with those after it, in order, until a later
// write gets them all to the file. The results file and the run log are both written this way.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <system_error>

#include "core/platform/UniqueHandles.h"

namespace kova {

class RecordFile {
public:
    enum class Opening {
        createNew,  // a new file; never replaces one, never follows a link
        append,     // our own regular file, created when missing; never through a link
    };

    RecordFile() = default;
    ~RecordFile();
    RecordFile(const RecordFile&) = delete;
    RecordFile& operator=(const RecordFile&) = delete;

    std::error_code open(const std::string& path, Opening how);
    bool isOpen() const { return static_cast<bool>(fd_); }
    // The file's size when it was opened.
    std::size_t sizeAtOpen() const { return sizeAtOpen_; }

    // Writes the records still pending, then this one. Returns why the first of them that could
    // not be written failed (empty when all are in the file); the others stay pending.
    std::error_code append(std::string_view record);
    // Tries the pending records again.
    std::error_code writePending();
    std::size_t pendingCount() const { return pending_.size(); }
    // One last try for the pending records, then closes; returns why some stayed unwritten.
    std::error_code close();

private:
    std::error_code writeWhole(std::string_view record);

    UniqueFd fd_;
    std::size_t sizeAtOpen_ = 0;
    std::deque<std::string> pending_;
};

}  // namespace kova
