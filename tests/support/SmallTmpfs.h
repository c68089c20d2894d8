// A real full disk for a test: a small tmpfs mounted on a folder in a mount namespace of the test
// process alone (so nothing outside sees it), which can be grown again to give room back. Needs
// root; a test skips when it cannot be had.
#pragma once

#include <string>

namespace kova::test {

// Moves the process into a mount namespace of its own (root only); a no-op after the first success.
// Must come before any thread is started (a window test calls it before the toolkit starts).
bool enterPrivateMountNamespace(std::string* problem = nullptr);

class SmallTmpfs {
public:
    // Mounts a tmpfs of the given size on folder (which must exist). Check mounted().
    SmallTmpfs(const std::string& folder, std::size_t bytes);
    ~SmallTmpfs();
    SmallTmpfs(const SmallTmpfs&) = delete;
    SmallTmpfs& operator=(const SmallTmpfs&) = delete;

    bool mounted() const { return mounted_; }
    // Why it could not be mounted.
    const std::string& problem() const { return problem_; }
    // Changes the size in place, keeping the files: room returns.
    bool resize(std::size_t bytes);
    // Fills what room is left with a file of the given name.
    void fill(const std::string& name);

private:
    std::string folder_;
    std::string problem_;
    bool mounted_ = false;
};

}  // namespace kova::test
