// Owners of an open file descriptor and of an open stream: whatever path a function leaves by, what
// it opened is closed. A writer that must know whether its data reached the file calls close()
// itself, since only close reports a late write error; the destructor's close is for the failure
// paths, where the first error is already known.
#pragma once

#include <cstdio>
#include <memory>
#include <system_error>
#include <utility>

namespace kova {

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) noexcept : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const noexcept { return fd_; }
    explicit operator bool() const noexcept { return fd_ >= 0; }
    int release() noexcept { return std::exchange(fd_, -1); }
    // Closes the descriptor held (if any) and takes fd.
    void reset(int fd = -1) noexcept;
    // Closes now; returns close's error (empty when none, or when nothing was open).
    [[nodiscard]] std::error_code close() noexcept;

private:
    int fd_ = -1;
};

struct FileCloser {
    void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};
using UniqueFile = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace kova
