// Small helpers shared by the publication tests: the start-up state, a private section name and a
// private working directory (for the "C:/" paths).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

#include "core/state/DefaultPattern.h"
#include "core/state/EnhancementState.h"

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
