/*
 * Opens shared-memory objects by name, with refusals of its own beside the system's errors, and
 * tells whether a name still leads to an object already open. nameLeadsTo() goes through
 * openSectionObject(), so an object that would be refused on opening cannot count as the same one.
 */
#include "core/platform/NamedSection.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace kova {

namespace {

std::error_code lastError() { return {errno, std::generic_category()}; }

const struct : std::error_category {
    const char* name() const noexcept override { return "shared section"; }
    std::string message(int code) const override {
        switch (static_cast<SectionRefusal>(code)) {
            case SectionRefusal::anotherUsers: return "it belongs to another user";
            case SectionRefusal::notSharedMemory: return "it is not a shared-memory object";
            case SectionRefusal::notOurGroup:
                return "it cannot be given to the group named by --section-group: this user is not in that group";
            // The sentence after the switch also serves codes outside the enum.
            case SectionRefusal::notOursToOpen: break;
        }
        return std::string("it exists and is not ours to open (") + std::strerror(EACCES) + ")";
    }
} sectionRefusalCategory;

}  // namespace

UniqueFd openSectionObject(const std::string& name, int access, std::error_code& error, struct stat* status) {
    // The mode is 0 because without O_CREAT it goes unused.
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
        // Becomes a std::error_code through make_error_code() below, as is_error_code_enum is
        // specialised for the enum.
        error = SectionRefusal::notSharedMemory;
        return {};
    }
    // A shared-memory object never waits anyway; its descriptor is kept in the ordinary mode.
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    error.clear();
    return fd;
}

std::error_code make_error_code(SectionRefusal refusal) { return {static_cast<int>(refusal), sectionRefusalCategory}; }

// Categories compare by address, so the single object above identifies a refusal.
bool isSectionRefusal(const std::error_code& error) { return error.category() == sectionRefusalCategory; }

NameCheck nameLeadsTo(const std::string& name, int fd) {
    std::error_code error;
    struct stat byName {}, opened {};
    const UniqueFd named = openSectionObject(name, O_RDONLY, error, &byName);
    if (!named) return error == std::errc::no_such_file_or_directory ? NameCheck::removed : NameCheck::replaced;
    if (::fstat(fd, &opened) != 0) return NameCheck::same;
    // Device and inode together identify an object. The inode number cannot be reused while fd
    // keeps its object open, so a section remade under the name counts as replaced.
    return byName.st_dev == opened.st_dev && byName.st_ino == opened.st_ino ? NameCheck::same : NameCheck::replaced;
}

}  // namespace kova
