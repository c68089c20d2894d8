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

std::error_code lastError() { return {errno, std::generic_category()}; }

// Gives the section its mode, and its group when it is shared with one: 0600, or 0640 and the group.
bool setAccess(int fd, const struct stat& status, const SectionSharing& sharing, std::error_code& error) {
    const mode_t mode = sharing.group ? kSharedSectionMode : kSectionMode;
    if (sharing.group && status.st_gid != *sharing.group && ::fchown(fd, static_cast<uid_t>(-1), *sharing.group) != 0) {
        error = errno == EPERM ? std::error_code(SectionRefusal::notOurGroup) : lastError();
        return false;
    }
    if ((status.st_mode & 07777) != mode && ::fchmod(fd, mode) != 0) {
        error = lastError();
        return false;
    }
    return true;
}

// Checks an existing section before anything is written into it: ours, a plain shared-memory
// object; then its mode and group. Returns fd, or nothing with error set.
UniqueFd adoptExisting(UniqueFd fd, const SectionSharing& sharing, std::error_code& error) {
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0) error = lastError();
    else if (status.st_uid != ::geteuid()) error = SectionRefusal::anotherUsers;
    else if (!S_ISREG(status.st_mode)) error = SectionRefusal::notSharedMemory;
    else if (setAccess(fd.get(), status, sharing, error)) return fd;
    return {};
}

UniqueFd openOrCreate(const std::string& name, const SectionSharing& sharing, std::error_code& error) {
    UniqueFd fd(::shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, kSectionMode));
    if (fd) {
        // The umask may have taken bits off the creation mode; the decoder needs read and write.
        struct stat status {};
        if (::fstat(fd.get(), &status) == 0 && setAccess(fd.get(), status, sharing, error)) return fd;
        if (!error) error = lastError();
        return {};
    }
    if (errno != EEXIST) {
        error = lastError();
        return {};
    }
    UniqueFd existing = openSectionObject(name, O_RDWR, error);
    if (existing) return adoptExisting(std::move(existing), sharing, error);
    // Someone else's section that we may not even open is refused too.
    if (error == std::errc::permission_denied) error = SectionRefusal::notOursToOpen;
    return {};
}

// Grows a fresh (or shrunken) object to the block size; never shrinks one the decoder may have
// made larger.
bool growToBlockSize(int fd) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) return false;
    return status.st_size >= static_cast<off_t>(kSectionSize) || ::ftruncate(fd, kSectionSize) == 0;
}

const struct : std::error_category {
    const char* name() const noexcept override { return "shared section"; }
    std::string message(int code) const override {
        switch (static_cast<SectionRefusal>(code)) {
            case SectionRefusal::anotherUsers: return "it belongs to another user";
            case SectionRefusal::notSharedMemory: return "it is not a shared-memory object";
            case SectionRefusal::notOurGroup:
                return "it cannot be given to the group named by --section-group: this user is not in that group";
            case SectionRefusal::notOursToOpen: break;
        }
        return std::string("it exists and is not ours to open (") + std::strerror(EACCES) + ")";
    }
} sectionRefusalCategory;

}  // namespace

UniqueFd openSectionObject(const std::string& name, int access, std::error_code& error, struct stat* status) {
    UniqueFd fd(::shm_open(name.c_str(), access | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0));
    if (!fd) {
        error = lastError();
        return {};
    }
    struct stat own {};
    struct stat& st = status ? *status : own;
    if (::fstat(fd.get(), &st) != 0) {
        error = lastError();
        return {};
    }
    if (!S_ISREG(st.st_mode)) {
        error = SectionRefusal::notSharedMemory;
        return {};
    }
    // A shared-memory object never waits anyway; its descriptor is kept in the ordinary mode.
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    error.clear();
    return fd;
}

std::error_code make_error_code(SectionRefusal refusal) { return {static_cast<int>(refusal), sectionRefusalCategory}; }

bool isSectionRefusal(const std::error_code& error) { return error.category() == sectionRefusalCategory; }

std::string sectionRefusalLine(const std::string& name, const std::error_code& refusal) {
    std::string fix;
    if (refusal == SectionRefusal::anotherUsers || refusal == SectionRefusal::notOursToOpen)
        fix = " (remove it when its user has finished with it, or publish into another with --section NAME)";
    return "Not publishing to the shared section " + name + ": " + refusal.message() + fix;
}

std::unique_ptr<SharedSection> SharedSection::createOrOpen(const std::string& name, std::error_code& error,
                                                           const SectionSharing& sharing) {
    error.clear();
    UniqueFd fd = openOrCreate(name, sharing, error);
    if (!fd) return nullptr;
    if (!growToBlockSize(fd.get())) {
        error = lastError();
        return nullptr;
    }
    return std::unique_ptr<SharedSection>(new SharedSection(name, std::move(fd)));
}

// Every editor holds the lock for as long as it has the section open; the decoder takes none.
SharedSection::SharedSection(std::string name, UniqueFd fd) : name_(std::move(name)), fd_(std::move(fd)) {
    sharedWithAnotherEditor_ = ::flock(fd_.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

bool SharedSection::retakeLock() {
    if (!sharedWithAnotherEditor_) return false;
    sharedWithAnotherEditor_ = ::flock(fd_.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    return !sharedWithAnotherEditor_;
}

// Anything under the name that cannot be opened as a section (a FIFO, another user's object) is
// not ours any more.
SharedSection::NameCheck SharedSection::checkName() const {
    std::error_code error;
    struct stat byName {}, ours {};
    const UniqueFd named = openSectionObject(name_, O_RDONLY, error, &byName);
    if (!named) return error == std::errc::no_such_file_or_directory ? NameCheck::removed : NameCheck::replaced;
    if (::fstat(fd_.get(), &ours) != 0) return NameCheck::same;
    return byName.st_dev == ours.st_dev && byName.st_ino == ours.st_ino ? NameCheck::same : NameCheck::replaced;
}

std::error_code SharedSection::write(const char* bytes, std::size_t length) {
    std::size_t done = 0;
    while (done < length) {
        const ssize_t written = ::pwrite(fd_.get(), bytes + done, length - done, static_cast<off_t>(done));
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return {written < 0 ? errno : EIO, std::generic_category()};
        done += static_cast<std::size_t>(written);
    }
    return {};
}

void openSectionAtStartup(EnhancementState& state, const std::string& name, const SectionSharing& sharing) {
    std::error_code error;
    state.sectionRefusal.clear();
    state.sectionName = name;
    state.sectionGroup = sharing.group;
    state.sectionHandle = SharedSection::createOrOpen(name, error, sharing);
    state.sectionFaultSaid = error;
    if (state.sectionHandle) return;
    if (isSectionRefusal(error)) {
        state.sectionRefusal = sectionRefusalLine(name, error);
        std::fprintf(stderr, "%s\n", state.sectionRefusal.c_str());
        return;
    }
    std::printf("Could not create file mapping object (%d).\n", error.value());
    std::fflush(stdout);
}

std::string reopenMovedSection(EnhancementState& state) {
    if (state.sectionName.empty()) return {};
    const std::string& name = state.sectionName;
    std::string what;
    if (state.sectionHandle) {
        const SharedSection::NameCheck check = state.sectionHandle->checkName();
        if (check == SharedSection::NameCheck::same) return {};
        what = check == SharedSection::NameCheck::removed ? " was removed" : " was replaced by another";
    }
    std::error_code error;
    std::unique_ptr<SharedSection> again = SharedSection::createOrOpen(name, error, SectionSharing{state.sectionGroup});
    if (!again) {
        // The object still held is one the decoder cannot find by name: publishing into it would
        // only pretend to reach the decoder.
        const bool wasWritten = state.sectionHandle != nullptr;
        state.sectionHandle.reset();
        if (!wasWritten && error == state.sectionFaultSaid) return {};
        state.sectionFaultSaid = error;
        return "The shared section " + name + (wasWritten ? what + ", and cannot be had again: " : " cannot be had: ") +
               error.message() + "; nothing is published until it can";
    }
    const bool wasWritten = state.sectionHandle != nullptr;
    state.sectionHandle = std::move(again);
    state.sectionFaultSaid.clear();
    std::string line = "The shared section " + name +
                       (wasWritten ? what + "; publishing into it again" : " can be had again; publishing into it");
    const std::string shared = secondEditorWarning(*state.sectionHandle);
    if (!shared.empty()) line += ". " + shared;
    return line;
}

std::string otherEditorGoneLine(EnhancementState& state) {
    if (!state.sectionHandle || !state.sectionHandle->retakeLock()) return {};
    return "The other editor no longer publishes into the shared section " + state.sectionHandle->name();
}

std::string secondEditorWarning(const SharedSection& section) {
    if (!section.sharedWithAnotherEditor()) return {};
    return "Another editor is publishing into the shared section " + section.name() +
           ": the decoder sees whichever wrote last";
}

}  // namespace kova
