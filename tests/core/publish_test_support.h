// Small helpers shared by the publication tests: the start-up state, a private section name and a
// private working directory (for the "C:/" paths).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "core/state/DefaultPattern.h"
#include "core/state/EnhancementState.h"
#include "core/publish/SharedSection.h"

namespace kova::fixtures {

// The state as start-up leaves it: defaults, default pattern in both matrices, editing intra.
inline void makeStartupState(EnhancementState& s) {
    setStartupDefaults(s);
    s.editTarget = kInter;
    applyDefaultPattern(s);
    s.editTarget = kIntra;
    applyDefaultPattern(s);
}

// A section name of this test alone, unlinked when the test ends.
class PrivateSectionName {
public:
    explicit PrivateSectionName(const std::string& tag)
        : name_("/mpeg_variables_test_" + tag + "_" + std::to_string(::getpid())) {
        ::shm_unlink(name_.c_str());
    }
    ~PrivateSectionName() { ::shm_unlink(name_.c_str()); }
    const std::string& str() const { return name_; }

private:
    std::string name_;
};

// The section as another process maps it: for reading what a publication wrote and for marking
// bytes. Null data() when the section cannot be mapped.
class SectionView {
public:
    explicit SectionView(const std::string& name) {
        const int fd = ::shm_open(name.c_str(), O_RDWR, 0);
        if (fd < 0) return;
        void* mapped = ::mmap(nullptr, kSectionSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        ::close(fd);
        if (mapped != MAP_FAILED) data_ = static_cast<char*>(mapped);
    }
    ~SectionView() {
        if (data_) ::munmap(data_, kSectionSize);
    }
    SectionView(const SectionView&) = delete;
    SectionView& operator=(const SectionView&) = delete;
    char* data() const { return data_; }

private:
    char* data_ = nullptr;
};

// Cuts an existing section to size bytes, as another process of the same user may; false when it
// cannot be opened or cut.
inline bool cutSection(const std::string& name, off_t size) {
    const int fd = ::shm_open(name.c_str(), O_RDWR, 0);
    if (fd < 0) return false;
    const bool cut = ::ftruncate(fd, size) == 0;
    ::close(fd);
    return cut;
}

// Makes a fresh temporary directory the working directory for the life of the object.
class TemporaryWorkDir {
public:
    TemporaryWorkDir() : previous_(std::filesystem::current_path()) {
        std::string pattern = (std::filesystem::temp_directory_path() / "kova_publish_XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
        std::filesystem::current_path(path_);
    }
    ~TemporaryWorkDir() {
        std::filesystem::current_path(previous_);
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path previous_;
    std::filesystem::path path_;
};

inline std::string readWholeFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace kova::fixtures
