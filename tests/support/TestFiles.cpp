/*
 * Gives tests folders, shared memory names and mappings that are released by destructors, along
 * with whole-file reading and writing. A folder is normally removed with its object; keepUntilExit
 * hands it to a static list that is worked through at process exit.
 */
#include "tests/support/TestFiles.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "core/publish/SharedSection.h"

namespace kova::test {

namespace {

void removeAtExit(const std::filesystem::path& folder) {
    // Built on the first call and destroyed at normal process exit, when its destructor removes
    // the listed folders.
    static struct Leftovers {
        std::vector<std::filesystem::path> folders;
        ~Leftovers() {
            std::error_code ignored;
            for (const std::filesystem::path& folder : folders) std::filesystem::remove_all(folder, ignored);
        }
    } leftovers;
    leftovers.folders.push_back(folder);
}

}  // namespace

TemporaryDirectory::TemporaryDirectory(const std::string& tag) {
    std::string pattern = (std::filesystem::temp_directory_path() / ("kova_" + tag + "_XXXXXX")).string();
    // mkdtemp replaces the six X in the string itself, so the pattern holds the real name
    // afterwards. On failure path_ stays empty, and the destructor removes nothing.
    if (::mkdtemp(pattern.data())) path_ = pattern;
}

TemporaryDirectory::~TemporaryDirectory() {
    if (path_.empty() || kept_) return;
    // With an error code remove_all reports failure without throwing a filesystem error, which
    // must not leave a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void TemporaryDirectory::keepUntilExit() {
    if (kept_ || path_.empty()) return;
    kept_ = true;
    removeAtExit(path_);
}

TemporaryWorkDir::TemporaryWorkDir(const std::string& tag)
    : previous_(std::filesystem::current_path()), dir_(tag) {
    if (!dir_.path().empty()) std::filesystem::current_path(dir_.path());
}

TemporaryWorkDir::~TemporaryWorkDir() {
    std::error_code ignored;
    // Runs before the member dir_ is destroyed, so the process has left the folder by the time it
    // is removed.
    std::filesystem::current_path(previous_, ignored);
}

// The process number keeps test runs at the same time apart; the unlink clears a section left by
// an earlier process with the same number.
PrivateSectionName::PrivateSectionName(const std::string& tag)
    : name_("/mpeg_variables_test_" + tag + "_" + std::to_string(::getpid())) {
    ::shm_unlink(name_.c_str());
}

PrivateSectionName::~PrivateSectionName() { ::shm_unlink(name_.c_str()); }

std::string readWholeFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeWholeFile(const std::filesystem::path& path, const std::string& bytes) {
    // The unnamed stream is destroyed at the end of the statement, so the bytes are flushed and
    // the file closed on return.
    std::ofstream(path, std::ios::binary) << bytes;
}

SectionView::SectionView(const std::string& name) {
    const int fd = ::shm_open(name.c_str(), O_RDWR, 0);
    if (fd < 0) return;
    // MAP_SHARED makes writes through data() visible to other processes, and the mapping outlives
    // the descriptor closed next.
    void* mapped = ::mmap(nullptr, kSectionSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (mapped != MAP_FAILED) data_ = static_cast<char*>(mapped);
}

SectionView::~SectionView() {
    if (data_) ::munmap(data_, kSectionSize);
}

bool cutSection(const std::string& name, long size) {
    const int fd = ::shm_open(name.c_str(), O_RDWR, 0);
    if (fd < 0) return false;
    // Mappings made earlier keep their length, but touching a page wholly beyond the new end
    // raises SIGBUS.
    const bool cut = ::ftruncate(fd, static_cast<off_t>(size)) == 0;
    ::close(fd);
    return cut;
}

}  // namespace kova::test
