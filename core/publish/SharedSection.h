// The named 1024-byte block through which the weights reach the decoder: POSIX shared memory,
// create-or-open, mode 0600, never unlinked by the tool. Whichever side starts first creates it.
// The view stays mapped for the life of the handle; a failed mapping is retried at the next use.
#pragma once

#include <memory>
#include <string>

namespace kova {

struct EnhancementState;

inline constexpr const char* kSectionName = "/mpeg_variables";
inline constexpr std::size_t kSectionSize = 1024;

class SharedSection {
public:
    // Creates or opens the section; on failure returns null and sets errorCode (errno).
    static std::unique_ptr<SharedSection> createOrOpen(const std::string& name, int& errorCode);
    ~SharedSection();
    SharedSection(const SharedSection&) = delete;
    SharedSection& operator=(const SharedSection&) = delete;

    // The writable view of the whole section, mapping it on first use; null with errorCode set
    // when it cannot be mapped.
    char* view(int& errorCode);
    const std::string& name() const { return name_; }

private:
    SharedSection(std::string name, int fd);
    std::string name_;
    int fd_ = -1;
    char* view_ = nullptr;
};

// The start-up step: creates or opens the section into state.sectionHandle; on failure prints
// "Could not create file mapping object (%d).\n" to standard output (no run log exists yet) and
// leaves the handle null.
void openSectionAtStartup(EnhancementState& state, const std::string& name = kSectionName);

}  // namespace kova
