// Checked opening: each refusal names its reason and leaves no descriptor open behind it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "core/platform/CheckedOpen.h"
#include "tests/support/TestFiles.h"

namespace kova {
namespace {

// Counts the process's open descriptors through Linux's /proc. The descriptor used to read that
// folder is counted too, but equally in each call, so comparing two counts is sound where a single
// count means little.
std::ptrdiff_t openDescriptors() {
    return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator());
}

struct Refusal {
    const char* what;
    // Run later, between two descriptor counts, so opening and closing both fall inside the
    // measured stretch.
    std::function<std::error_code()> attempt;
    std::error_code expected;
};

TEST(CheckedOpen, RefusalsNameTheirReasonAndCloseWhatTheyOpened) {
    test::TemporaryDirectory dir("checked_open");
    const std::string regular = dir.file("regular"), fifo = dir.file("fifo"), link = dir.file("link"),
                      folder = dir.file("folder"), missing = dir.file("missing");
    // The temporary stream is destroyed at the end of the statement, which flushes and closes it;
    // the 12 bytes are on file before the size checks.
    std::ofstream(regular) << "twelve bytes";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(::symlink(regular.c_str(), link.c_str()), 0);
    std::filesystem::create_directory(folder);

    // Each of these three helpers returns a closure that copies the path, since the parameter's
    // reference may be gone when the closure runs.
    const auto reading = [](const std::string& path) {
        return [path] {
            std::error_code error;
            // The owner closes the file when the closure returns, so a descriptor still open
            // afterwards was leaked inside the opening function.
            const UniqueFile file = openRegularFileForReading(path, error);
            // Result and error must agree: a null file with an error, or a file without one.
            EXPECT_EQ(file == nullptr, static_cast<bool>(error));
            return error;
        };
    };
    const auto writing = [](const std::string& path) {
        return [path] {
            std::error_code error;
            const UniqueFd fd = openOwnFileDescriptor(path, WriteOpening::append, error);
            EXPECT_EQ(!fd, static_cast<bool>(error));
            return error;
        };
    };
    const auto wholeFile = [](const std::string& path, std::size_t limit) {
        return [path, limit] {
            std::string bytes;
            return readRegularFile(path, limit, bytes);
        };
    };
    // The limit of 11 is one byte short of the 12-byte file. /dev/zero has no end, yet the
    // expected reason is its kind, not its length.
    const Refusal refusals[] = {
        {"reading a missing file", reading(missing), std::make_error_code(std::errc::no_such_file_or_directory)},
        {"reading a folder", reading(folder), make_error_code(FileKindError::folder)},
        {"reading a FIFO", reading(fifo), make_error_code(FileKindError::notRegular)},
        {"reading a device", reading("/dev/zero"), make_error_code(FileKindError::notRegular)},
        {"writing through a link", writing(link), make_error_code(FileKindError::symbolicLink)},
        // Opened without waiting: no reader, no opening.
        {"writing into a FIFO", writing(fifo), std::make_error_code(std::errc::no_such_device_or_address)},
        {"a file longer than the limit", wholeFile(regular, 11), std::make_error_code(std::errc::file_too_large)},
        {"a device read whole", wholeFile("/dev/zero", 1 << 20), make_error_code(FileKindError::notRegular)},
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.what);
        const std::ptrdiff_t before = openDescriptors();
        // Compares two error_code values, so category and number must both match. A different code
        // that merely means the same would fail here.
        EXPECT_EQ(refusal.attempt(), refusal.expected);
        EXPECT_EQ(openDescriptors(), before);
    }
    // A folder refused for writing is still "is a directory" to anyone who compares.
    EXPECT_EQ(writing(folder)(), std::errc::is_a_directory);

    std::string bytes;
    // The limit is inclusive: 12 bytes fit a limit of 12.
    EXPECT_FALSE(readRegularFile(regular, 12, bytes));
    EXPECT_EQ(bytes, "twelve bytes");
}

// A caller that names what it found (the player: "a FIFO, not a clip file") gets the mode of what
// was refused for its kind, and nothing for other refusals.
TEST(CheckedOpen, AKindRefusedForReadingComesWithItsMode) {
    test::TemporaryDirectory dir("checked_open_mode");
    const std::string regular = dir.file("regular"), fifo = dir.file("fifo"), folder = dir.file("folder");
    std::ofstream(regular) << "bytes";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directory(folder);
    const struct {
        std::string path;
        bool opened;
        unsigned kind;  // S_IFMT bits of the mode handed back; 0: none
    } cases[] = {
        {regular, true, 0},           {fifo, false, S_IFIFO},          {folder, false, S_IFDIR},
        {"/dev/zero", false, S_IFCHR}, {dir.file("missing"), false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        std::error_code error;
        // Filled with a value that has type bits of its own: 12345 & S_IFMT is 12288. An expected
        // kind of 0 can therefore come only from the function resetting the mode, also when the
        // file is opened.
        unsigned mode = 12345;
        const UniqueFd fd = openRegularFileDescriptor(c.path, error, &mode);
        EXPECT_EQ(static_cast<bool>(fd), c.opened);
        EXPECT_EQ(!error, c.opened);
        EXPECT_EQ(mode & S_IFMT, c.kind);
    }
}

TEST(CheckedOpen, AnotherUsersFileIsNotWrittenAndNotLeftOpen) {
    // Root is needed for chown, and it also makes the check meaningful: the kernel would let root
    // write to this file, so the refusal has to come from the comparison of owners.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make another user's file";
    test::TemporaryDirectory dir("checked_open_owner");
    const std::string theirs = dir.file("theirs");
    std::ofstream(theirs) << "theirs\n";
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
    const std::ptrdiff_t before = openDescriptors();
    std::error_code error;
    // Asks for truncation on purpose. The owner must be checked before the file is cut, as
    // emptying it while opening would lose the contents compared at the end.
    EXPECT_FALSE(openOwnFileDescriptor(theirs, WriteOpening::truncate, error));
    EXPECT_EQ(error, make_error_code(FileKindError::otherUsersFile));
    EXPECT_EQ(openDescriptors(), before);
    EXPECT_EQ(test::readWholeFile(theirs), "theirs\n");
}

}  // namespace
}  // namespace kova
