// An append-only text file written in whole records (a line, or a piece of one). A record that
// cannot be written whole (a full disk, a failing device) is cut back off the file, so the file
// always ends after a whole record, and kept in memory with those after it, in order, until a later
// write gets them all to the file. The results file and the run log are both written this way.
// Another program may append to the same file (two editors started in the same minute share a run
// log): the cut-back removes only the part this writer added, and only while the file still ends
// there; otherwise the part stays and the failure is reported (cutBackFailure).
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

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
    // The records still waiting, oldest first.
    const std::deque<std::string>& pendingRecords() const { return pending_; }
    // Forgets the waiting records (they were saved elsewhere, or given up).
    void dropPending() { pending_.clear(); }
    // Records appended so far, written or waiting.
    std::size_t appendedCount() const { return appended_; }
    // One last try for the pending records, then closes; returns why some stayed unwritten. Those
    // stay in pendingRecords() for the caller to save elsewhere.
    std::error_code close();

    // Why the part of a record written before a failure could not be cut back off the file (the
    // file then holds that part); empty when every cut-back succeeded. Cleared by reading it.
    std::error_code takeCutBackFailure() { return std::exchange(cutBackFailure_, {}); }

private:
    std::error_code writeWhole(std::string_view record);
    // Cuts the last part bytes this writer wrote off the file, if it still ends after them.
    std::error_code cutBack(std::size_t part);

    UniqueFd fd_;
    std::size_t sizeAtOpen_ = 0;
    std::size_t appended_ = 0;
    std::deque<std::string> pending_;
    std::error_code cutBackFailure_;
};

// Why a part could not be cut back, where the system has no word for it.
enum class RecordFileError { othersAppended = 1 };
std::error_code make_error_code(RecordFileError error);

}  // namespace kova

template <>
struct std::is_error_code_enum<kova::RecordFileError> : std::true_type {};
