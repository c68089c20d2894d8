#include "core/publish/SharedSection.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/state/EnhancementState.h"

namespace kova {

namespace {

constexpr mode_t kSectionMode = 0600;

int openOrCreate(const char* name) {
    const int fd = ::shm_open(name, O_RDWR | O_CREAT | O_EXCL, kSectionMode);
    if (fd >= 0) {
        // The umask may have taken bits off the creation mode; the decoder needs read and write.
        if (::fchmod(fd, kSectionMode) != 0) {
            const int error = errno;
            ::close(fd);
            errno = error;
            return -1;
        }
        return fd;
    }
    if (errno != EEXIST) return -1;
    return ::shm_open(name, O_RDWR, 0);
}

}  // namespace

std::unique_ptr<SharedSection> SharedSection::createOrOpen(const std::string& name, int& errorCode) {
    const int fd = openOrCreate(name.c_str());
    if (fd < 0) {
        errorCode = errno;
        return nullptr;
    }
    // Grow a fresh (or foreign, smaller) object to the block size; never shrink one the decoder
    // may have made larger.
    struct stat status {};
    if (::fstat(fd, &status) != 0 ||
        (status.st_size < static_cast<off_t>(kSectionSize) && ::ftruncate(fd, kSectionSize) != 0)) {
        errorCode = errno;
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<SharedSection>(new SharedSection(name, fd));
}

SharedSection::SharedSection(std::string name, int fd) : name_(std::move(name)), fd_(fd) {}

SharedSection::~SharedSection() {
    if (view_) ::munmap(view_, kSectionSize);
    if (fd_ >= 0) ::close(fd_);
}

char* SharedSection::view(int& errorCode) {
    if (view_) return view_;
    void* mapped = ::mmap(nullptr, kSectionSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
    if (mapped == MAP_FAILED) {
        errorCode = errno;
        return nullptr;
    }
    view_ = static_cast<char*>(mapped);
    return view_;
}

void openSectionAtStartup(EnhancementState& state, const std::string& name) {
    int errorCode = 0;
    state.sectionHandle = SharedSection::createOrOpen(name, errorCode);
    if (!state.sectionHandle) {
        std::printf("Could not create file mapping object (%d).\n", errorCode);
        std::fflush(stdout);
    }
}

}  // namespace kova
