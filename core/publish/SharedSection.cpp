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

std::error_code lastError() { return {errno, std::generic_category()}; }

// Checks an existing section before anything is written into it: ours, a plain shared-memory
// object, mode 0600. Returns fd, or nothing with error set.
UniqueFd adoptExisting(UniqueFd fd, std::error_code& error) {
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0) error = lastError();
    else if (status.st_uid != ::geteuid()) error = SectionRefusal::anotherUsers;
    else if (!S_ISREG(status.st_mode)) error = SectionRefusal::notSharedMemory;
    else if ((status.st_mode & 07777) != kSectionMode && ::fchmod(fd.get(), kSectionMode) != 0) error = lastError();
    else return fd;
    return {};
}

UniqueFd openOrCreate(const std::string& name, std::error_code& error) {
    UniqueFd fd(::shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, kSectionMode));
    if (fd) {
        // The umask may have taken bits off the creation mode; the decoder needs read and write.
        if (::fchmod(fd.get(), kSectionMode) == 0) return fd;
        error = lastError();
        return {};
    }
    if (errno != EEXIST) {
        error = lastError();
        return {};
    }
    UniqueFd existing = openSectionObject(name, O_RDWR, error);
    if (existing) return adoptExisting(std::move(existing), error);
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
    return "Not publishing to the shared section " + name + ": " + refusal.message();
}

std::unique_ptr<SharedSection> SharedSection::createOrOpen(const std::string& name, std::error_code& error) {
    error.clear();
    UniqueFd fd = openOrCreate(name, error);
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

void openSectionAtStartup(EnhancementState& state, const std::string& name) {
    std::error_code error;
    state.sectionRefusal.clear();
    state.sectionName = name;
    state.sectionHandle = SharedSection::createOrOpen(name, error);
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
    std::unique_ptr<SharedSection> again = SharedSection::createOrOpen(name, error);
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
