// Helpers shared by the fuzz targets: a check that stops the run with a readable message (libFuzzer
// then keeps the input as a crash), and a private scratch folder for targets that need files.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>
#include <unistd.h>

namespace kova::fuzz {

[[noreturn]] inline void checkFailed(const char* condition, const char* file, int line) {
    std::fprintf(stderr, "fuzz check failed: %s at %s:%d\n", condition, file, line);
    std::abort();
}

// Where scratch folders go: memory-backed when the system has it, since the file writers sync.
inline std::filesystem::path scratchParent() {
    std::error_code ignored;
    if (const char* chosen = std::getenv("KOVA_FUZZ_TMPDIR")) return chosen;
    if (std::filesystem::is_directory("/dev/shm", ignored) && access("/dev/shm", W_OK) == 0) return "/dev/shm";
    return std::filesystem::temp_directory_path();
}

// Temporary folder of this process, made on first use and removed at exit.
inline const std::filesystem::path& scratchFolder() {
    // Never destroyed: the exit handler still needs it after static destructors have run.
    static const std::filesystem::path* folder = [] {
        std::string pattern = (scratchParent() / "kova_fuzz_XXXXXX").string();
        if (!mkdtemp(pattern.data())) {
            std::perror("mkdtemp");
            std::abort();
        }
        auto* made = new std::filesystem::path(pattern);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(*folder, ignored);
        });
        return made;
    }();
    return *folder;
}

// Replaces the file at path with exactly these bytes.
inline void writeBytes(const std::string& path, const void* data, std::size_t size) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        std::perror(path.c_str());
        std::abort();
    }
    if (size != 0 && std::fwrite(data, 1, size, file) != size) std::abort();
    std::fclose(file);
}

// Remembers bit patterns of doubles, so that costly checks (printing a 1e300 takes microseconds)
// run once per distinct value of an input.
class SeenValues {
public:
    // True the first time this exact bit pattern is offered.
    bool firstTime(double value) {
        uint64_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        for (const uint64_t seen : seen_)
            if (seen == bits) return false;
        seen_.push_back(bits);
        return true;
    }

private:
    std::vector<uint64_t> seen_;
};

}  // namespace kova::fuzz

#define FUZZ_CHECK(condition) \
    ((condition) ? static_cast<void>(0) : ::kova::fuzz::checkFailed(#condition, __FILE__, __LINE__))
