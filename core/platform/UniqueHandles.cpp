#include "core/platform/UniqueHandles.h"

#include <cerrno>
#include <unistd.h>

namespace kova {

void UniqueFd::reset(int fd) noexcept {
    if (fd_ >= 0 && fd_ != fd) ::close(fd_);
    fd_ = fd;
}

std::error_code UniqueFd::close() noexcept {
    if (fd_ < 0) return {};
    // Linux frees the descriptor even when close fails, so it is never closed twice.
    const int result = ::close(release());
    return result == 0 ? std::error_code() : std::error_code(errno, std::generic_category());
}

}  // namespace kova
