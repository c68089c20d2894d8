#include "core/publish/SharedSection.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/publish/PublicationOutputs.h"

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


}  // namespace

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

SharedSection::NameCheck SharedSection::checkName() const { return nameLeadsTo(name_, fd_.get()); }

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

void openSectionAtStartup(PublicationOutputs& outputs, const std::string& name, const SectionSharing& sharing) {
    std::error_code error;
    outputs.sectionRefusal.clear();
    outputs.sectionName = name;
    outputs.sectionGroup = sharing.group;
    outputs.sectionHandle = SharedSection::createOrOpen(name, error, sharing);
    outputs.sectionFaultSaid = error;
    if (outputs.sectionHandle) return;
    if (isSectionRefusal(error)) {
        outputs.sectionRefusal = sectionRefusalLine(name, error);
        std::fprintf(stderr, "%s\n", outputs.sectionRefusal.c_str());
        return;
    }
    std::printf("Could not create file mapping object (%d).\n", error.value());
    std::fflush(stdout);
    // The number alone helps nobody: what it means, and for a link what to do.
    const std::string file = "/dev/shm/" + name.substr(name.starts_with('/') ? 1 : 0);
    if (error == std::errc::too_many_symbolic_link_levels)
        std::fprintf(stderr, "Cannot open the shared section %s: it is a symbolic link, which is never followed; "
                             "remove it (rm %s) and start again\n", name.c_str(), file.c_str());
    else
        std::fprintf(stderr, "Cannot create or open the shared section %s: %s\n", name.c_str(),
                     error.message().c_str());
}

std::string reopenMovedSection(PublicationOutputs& outputs) {
    if (outputs.sectionName.empty()) return {};
    const std::string& name = outputs.sectionName;
    std::string what;
    if (outputs.sectionHandle) {
        const SharedSection::NameCheck check = outputs.sectionHandle->checkName();
        if (check == SharedSection::NameCheck::same) return {};
        what = check == SharedSection::NameCheck::removed ? " was removed" : " was replaced by another";
    }
    std::error_code error;
    std::unique_ptr<SharedSection> again = SharedSection::createOrOpen(name, error, SectionSharing{outputs.sectionGroup});
    if (!again) {
        // The object still held is one the decoder cannot find by name: publishing into it would
        // only pretend to reach the decoder.
        const bool wasWritten = outputs.sectionHandle != nullptr;
        outputs.sectionHandle.reset();
        if (!wasWritten && error == outputs.sectionFaultSaid) return {};
        outputs.sectionFaultSaid = error;
        return "The shared section " + name + (wasWritten ? what + ", and cannot be had again: " : " cannot be had: ") +
               error.message() + "; nothing is published until it can";
    }
    const bool wasWritten = outputs.sectionHandle != nullptr;
    outputs.sectionHandle = std::move(again);
    outputs.sectionFaultSaid.clear();
    std::string line = "The shared section " + name +
                       (wasWritten ? what + "; publishing into it again" : " can be had again; publishing into it");
    const std::string shared = secondEditorWarning(*outputs.sectionHandle);
    if (!shared.empty()) line += ". " + shared;
    return line;
}

std::string otherEditorGoneLine(PublicationOutputs& outputs) {
    if (!outputs.sectionHandle || !outputs.sectionHandle->retakeLock()) return {};
    return "The other editor no longer publishes into the shared section " + outputs.sectionHandle->name();
}

std::string secondEditorWarning(const SharedSection& section) {
    if (!section.sharedWithAnotherEditor()) return {};
    return "Another editor is publishing into the shared section " + section.name() +
           ": the decoder sees whichever wrote last";
}

}  // namespace kova
