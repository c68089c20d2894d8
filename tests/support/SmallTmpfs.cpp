/*
 * Mounts a tmpfs of limited size, fills it until writes fail, and changes its size by remounting.
 * The constructor first moves the process into a private mount namespace, which happens once per
 * process and is shared by later objects.
 */
#include "tests/support/SmallTmpfs.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace kova::test {

namespace {
std::string sizeOption(std::size_t bytes) { return "size=" + std::to_string(bytes) + ",mode=0777"; }
bool entered = false;
}  // namespace

bool enterPrivateMountNamespace(std::string* problem) {
    if (entered) return true;
    if (::geteuid() != 0) {
        if (problem) *problem = "needs root to mount a tmpfs";
        return false;
    }
    // The new namespace starts with copies of the mounts that may still pass changes on to the old
    // one; making them private, from the root down, stops that before anything is mounted.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        if (problem) *problem = std::string("no private mount namespace: ") + std::strerror(errno);
        return false;
    }
    entered = true;
    return true;
}

SmallTmpfs::SmallTmpfs(const std::string& folder, std::size_t bytes) : folder_(folder) {
    if (!enterPrivateMountNamespace(&problem_)) return;
    if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, sizeOption(bytes).c_str()) != 0) {
        problem_ = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
        return;
    }
    mounted_ = true;
}

SmallTmpfs::~SmallTmpfs() {
    // MNT_DETACH takes the mount out of the tree even while files on it are open.
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
}

bool SmallTmpfs::resize(std::size_t bytes) {
    return ::mount("tmpfs", folder_.c_str(), "tmpfs", MS_REMOUNT, sizeOption(bytes).c_str()) == 0;
}

void SmallTmpfs::fill(const std::string& name) {
    const int fd = ::open((folder_ + "/" + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return;
    char block[4096];
    std::memset(block, 'x', sizeof block);
    // Whole blocks until a write fails, then single bytes to use up a remainder smaller than a
    // block.
    while (::write(fd, block, sizeof block) > 0) {
    }
    while (::write(fd, block, 1) > 0) {
    }
    ::close(fd);
}

}  // namespace kova::test
