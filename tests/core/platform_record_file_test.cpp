// Whole records on a disk that fills up and frees again (a real tmpfs), for the results file and
// the run log alike: the file always ends after a whole record, records that did not fit wait in
// memory in order, and once there is room they follow, with nothing lost, doubled or glued.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "core/experiment/ExperimentLog.h"
#include "core/platform/RecordFile.h"
#include "core/state/RunLog.h"
#include "tests/support/SmallTmpfs.h"
#include "tests/support/TestFiles.h"

namespace kova {
namespace {

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class FullDisk : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir_.path().empty());
        disk_ = std::make_unique<test::SmallTmpfs>(dir_.path().string(), 64 * 1024);
        if (!disk_->mounted()) GTEST_SKIP() << disk_->problem();
    }
    std::string file(const std::string& name) const { return dir_.file(name); }

    test::TemporaryDirectory dir_{"full_disk"};
    std::unique_ptr<test::SmallTmpfs> disk_;
};

std::string record(int i) {
    return *formatTrialRecord({1 + i / 200, 10, i, -20.0 + 0.1 * (i % 7), true, 0});
}

TEST_F(FullDisk, ResultsRecordsWaitInOrderAndFollowWhenRoomReturns) {
    ExperimentLog log;
    ASSERT_FALSE(log.create(file("S01")));
    for (const std::string& piece : headerPieces("S01", 3)) ASSERT_FALSE(log.write(piece));
    constexpr int kRecords = 2000;  // about 140 KB: twice the disk
    int firstRefused = -1;
    for (int i = 0; i < kRecords; ++i) {
        const std::error_code error = log.write(record(i));
        if (error && firstRefused < 0) {
            firstRefused = i;
            EXPECT_EQ(error, std::errc::no_space_on_device);
        }
    }
    ASSERT_GT(firstRefused, 0) << "the disk never filled";
    EXPECT_EQ(log.pendingCount(), static_cast<std::size_t>(kRecords - firstRefused));

    // On the full disk: header and the records before the first refused one, each whole.
    std::string expected = "sID=S01\nsequence=3\n";
    for (int i = 0; i < firstRefused; ++i) expected += record(i);
    EXPECT_EQ(test::readWholeFile(file("S01")), expected);

    ASSERT_TRUE(disk_->resize(1024 * 1024));
    EXPECT_FALSE(log.writePending());
    EXPECT_EQ(log.pendingCount(), 0u);
    for (int i = firstRefused; i < kRecords; ++i) expected += record(i);
    EXPECT_EQ(test::readWholeFile(file("S01")), expected);
}

TEST_F(FullDisk, HeaderOnAFullDiskWaitsAndTheNextRecordAfterRoomBringsItAll) {
    disk_->fill("filler");
    ExperimentLog log;
    ASSERT_FALSE(log.create(file("S02")));
    for (const std::string& piece : headerPieces("S02", 5)) EXPECT_TRUE(log.write(piece));
    EXPECT_TRUE(log.write(record(0)));
    EXPECT_EQ(log.pendingCount(), 1u);  // the record; the header waits too
    EXPECT_EQ(log.pendingLineCount(), 3u);
    EXPECT_EQ(test::readWholeFile(file("S02")), "");

    ASSERT_EQ(::unlink(file("filler").c_str()), 0);
    EXPECT_FALSE(log.write(record(1)));
    EXPECT_EQ(test::readWholeFile(file("S02")), "sID=S02\nsequence=5\n" + record(0) + record(1));
}

TEST_F(FullDisk, RunLogKeepsWholeLinesAndCatchesUp) {
    RunLog log;
    ASSERT_TRUE(log.open(file("run.log")));
    const std::size_t startLength = test::readWholeFile(file("run.log")).size();
    disk_->fill("filler");
    for (int i = 0; i < 50; ++i) log.print("Wrote Values %d\n", i);
    const std::vector<std::string> onFullDisk = linesOf(test::readWholeFile(file("run.log")).substr(startLength));
    for (const std::string& line : onFullDisk) EXPECT_EQ(line.rfind("Wrote Values ", 0), 0u) << line;

    ASSERT_EQ(::unlink(file("filler").c_str()), 0);
    log.print("Wrote Values %d\n", 50);
    const std::vector<std::string> lines = linesOf(test::readWholeFile(file("run.log")).substr(startLength));
    ASSERT_EQ(lines.size(), 51u);
    for (int i = 0; i <= 50; ++i) EXPECT_EQ(lines[static_cast<std::size_t>(i)], "Wrote Values " + std::to_string(i));
}

// An append-only file (chattr +a) takes appends but refuses to be cut: a record written in part
// then stays in it, and that is said, never passed over.
TEST_F(FullDisk, ACutBackThatFailsIsSaid) {
    const std::string path = file("run.log");
    RunLog log;
    ASSERT_TRUE(log.open(path));
    log.writeText(std::string(100, 'a') + "\n");
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    int flags = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0 || (flags |= FS_APPEND_FL, ::ioctl(fd, FS_IOC_SETFLAGS, &flags)) != 0) {
        ::close(fd);
        GTEST_SKIP() << "this file system has no append-only files";
    }
    disk_->fill("filler");
    testing::internal::CaptureStderr();
    log.writeText(std::string(6000, 'b') + "\n");  // the rest of the file's page, then no room
    const std::string said = testing::internal::GetCapturedStderr();
    flags &= ~FS_APPEND_FL;
    ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
    ::close(fd);
    EXPECT_NE(said.find("a line written in part could not be taken back (Operation not permitted)"),
              std::string::npos)
        << said;
    EXPECT_GT(test::readWholeFile(path).size(), 101u);  // the part is there, as said
    EXPECT_EQ(log.pendingLines(), 1u);
}

}  // namespace
}  // namespace kova
