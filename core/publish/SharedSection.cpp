#include "core/publish/SharedSection.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/state/EnhancementState.h"

namespace kova {

namespace {

constexpr mode_t kSectionMode = 0600;

int closeWithError(int fd, int error) {
    ::close(fd);
    errno = error;
    return -1;
}

// Checks an existing section before anything is written into it: ours, a plain shared-memory
// object, mode 0600. Returns fd, or -1 with refusal set (or errno when the checks themselves fail).
int adoptExisting(int fd, const std::string& name, std::string& refusal) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) return closeWithError(fd, errno);
    if (status.st_uid != ::geteuid()) {
        refusal = "Not publishing to the shared section " + name + ": it belongs to another user (uid " +
                  std::to_string(status.st_uid) + ")";
        return closeWithError(fd, EPERM);
    }
    if (!S_ISREG(status.st_mode)) {
        refusal = "Not publishing to the shared section " + name + ": it is not a shared-memory object";
        return closeWithError(fd, EPERM);
    }
    if ((status.st_mode & 07777) != kSectionMode && ::fchmod(fd, kSectionMode) != 0)
        return closeWithError(fd, errno);
    return fd;
}

int openOrCreate(const std::string& name, std::string& refusal) {
    const int fd = ::shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, kSectionMode);
    if (fd >= 0) {
        // The umask may have taken bits off the creation mode; the decoder needs read and write.
        if (::fchmod(fd, kSectionMode) != 0) return closeWithError(fd, errno);
        return fd;
    }
    if (errno != EEXIST) return -1;
    const int existing = ::shm_open(name.c_str(), O_RDWR, 0);
    if (existing >= 0) return adoptExisting(existing, name, refusal);
    // Someone else's section that we may not even open is refused in the same words.
    if (errno == EACCES)
        refusal = "Not publishing to the shared section " + name + ": it exists and is not ours to open (" +
                  std::strerror(EACCES) + ")";
    return -1;
}

// Grows a fresh (or shrunken) object to the block size; never shrinks one the decoder may have
// made larger.
bool growToBlockSize(int fd) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) return false;
    return status.st_size >= static_cast<off_t>(kSectionSize) || ::ftruncate(fd, kSectionSize) == 0;
}

}  // namespace

std::unique_ptr<SharedSection> SharedSection::createOrOpen(const std::string& name, int& errorCode,
                                                           std::string* refusal) {
    std::string reason;
    const int fd = openOrCreate(name, reason);
    if (fd < 0) {
        errorCode = errno;
        if (refusal) *refusal = reason;
        return nullptr;
    }
    if (!growToBlockSize(fd)) {
        errorCode = errno;
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<SharedSection>(new SharedSection(name, fd));
}

// Every editor holds the lock for as long as it has the section open; the decoder takes none.
SharedSection::SharedSection(std::string name, int fd) : name_(std::move(name)), fd_(fd) {
    sharedWithAnotherEditor_ = ::flock(fd_, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

SharedSection::NameCheck SharedSection::checkName() const {
    const int named = ::shm_open(name_.c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (named < 0) return errno == ENOENT ? NameCheck::removed : NameCheck::same;
    struct stat byName {}, ours {};
    const bool compared = ::fstat(named, &byName) == 0 && ::fstat(fd_, &ours) == 0;
    ::close(named);
    if (!compared) return NameCheck::same;
    return byName.st_dev == ours.st_dev && byName.st_ino == ours.st_ino ? NameCheck::same : NameCheck::replaced;
}

SharedSection::~SharedSection() {
    if (fd_ >= 0) ::close(fd_);
}

std::error_code SharedSection::write(const char* bytes, std::size_t length) {
    std::size_t done = 0;
    while (done < length) {
        const ssize_t written = ::pwrite(fd_, bytes + done, length - done, static_cast<off_t>(done));
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return {written < 0 ? errno : EIO, std::generic_category()};
        done += static_cast<std::size_t>(written);
    }
    return {};
}

void openSectionAtStartup(EnhancementState& state, const std::string& name) {
    int errorCode = 0;
    state.sectionRefusal.clear();
    state.sectionHandle = SharedSection::createOrOpen(name, errorCode, &state.sectionRefusal);
    if (state.sectionHandle) return;
    if (!state.sectionRefusal.empty()) {
        std::fprintf(stderr, "%s\n", state.sectionRefusal.c_str());
        return;
    }
    std::printf("Could not create file mapping object (%d).\n", errorCode);
    std::fflush(stdout);
}

std::string reopenMovedSection(EnhancementState& state) {
    if (!state.sectionHandle) return {};
    const SharedSection::NameCheck check = state.sectionHandle->checkName();
    if (check == SharedSection::NameCheck::same) return {};
    const std::string name = state.sectionHandle->name();
    const std::string what = check == SharedSection::NameCheck::removed ? "was removed" : "was replaced by another";
    int errorCode = 0;
    std::string refusal;
    std::unique_ptr<SharedSection> again = SharedSection::createOrOpen(name, errorCode, &refusal);
    if (!again) {
        // The old object stays the one written: nobody can find it, but nothing is lost either.
        const std::string reason = refusal.empty() ? std::strerror(errorCode) : refusal;
        return "The shared section " + name + " " + what + ", and cannot be had again: " + reason;
    }
    state.sectionHandle = std::move(again);
    std::string line = "The shared section " + name + " " + what + "; publishing into it again";
    const std::string shared = secondEditorWarning(*state.sectionHandle);
    if (!shared.empty()) line += ". " + shared;
    return line;
}

std::string secondEditorWarning(const SharedSection& section) {
    if (!section.sharedWithAnotherEditor()) return {};
    return "Another editor is publishing into the shared section " + section.name() +
           ": the decoder sees whichever wrote last";
}

}  // namespace kova
