// The run log on a shared machine: starts within one minute share one log, and nothing planted in
// the "C:" folder redirects the log's writes.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "core/state/RunLog.h"
#include "core/startup/Startup.h"
#include "tests/support/TestFiles.h"

namespace kova {
namespace {

using test::readWholeFile;

TEST(RunLog, AStartWithinTheSameMinuteAppendsAfterALineBreak) {
    test::TemporaryWorkDir dir;
    {
        RunLog first;
        ASSERT_TRUE(first.open("run.log"));
        first.print("Could not connect to Remote Control Server");
        first.print("Wrote Values\n");
    }
    RunLog second;
    ASSERT_TRUE(second.open("run.log"));
    second.print("Successfully connected to Remote Control Server");
    second.close();
    EXPECT_EQ(readWholeFile("run.log"),
              "Could not connect to Remote Control ServerWrote Values\n\n"
              "Successfully connected to Remote Control Server");

    // A fresh log begins with the run's first line, not with a break.
    RunLog fresh;
    ASSERT_TRUE(fresh.open("fresh.log"));
    fresh.print("Logging turned to 0\n");
    fresh.close();
    EXPECT_EQ(readWholeFile("fresh.log"), "Logging turned to 0\n");
}

// The log holds the program's listed lines and nothing of its own: no start line, no warning.
// Two starts within one minute share the log, the second's lines after a line break.
TEST(RunLog, ANewLogBeginsWithTheRunsFirstListedLine) {
    test::TemporaryWorkDir dir;
    ASSERT_TRUE(ensureDriveFolder());
    std::string path;
    for (const char* line : {"Could not connect to Remote Control Server", "Wrote Values\n"}) {
        RunLog log;
        ::testing::internal::CaptureStderr();
        path = log.openForNow();
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        log.print("%s", line);
    }
    const std::string text = readWholeFile(path);
    // A minute may have turned between the two starts: then each has a log of its own.
    if (text != "Could not connect to Remote Control Server") {
        EXPECT_EQ(text, "Could not connect to Remote Control Server\nWrote Values\n");
    }
}

TEST(RunLog, OpensNeitherThroughALinkNorIntoAnotherUsersFileNorAFolder) {
    test::TemporaryWorkDir dir;
    std::ofstream("victim") << "keep me\n";
    ASSERT_EQ(::symlink("victim", "link.log"), 0);
    std::ofstream("theirs.log") << "their lines\n";
    ASSERT_EQ(::chown("theirs.log", 65534, 65534), 0);
    ASSERT_EQ(::mkdir("folder.log", 0755), 0);
    for (const char* path : {"link.log", "theirs.log", "folder.log"}) {
        SCOPED_TRACE(path);
        RunLog log;
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(log.open(path));
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find(path), std::string::npos) << said;
        log.print("Wrote Values\n");  // skipped
    }
    EXPECT_EQ(readWholeFile("victim"), "keep me\n");
    EXPECT_EQ(readWholeFile("theirs.log"), "their lines\n");
}

// The warning about a "C:" folder open to others is for the window and standard error (the control
// window says it); the log gets nothing of it.
TEST(RunLog, TheDriveFolderWarningStaysOutOfTheLog) {
    struct Case {
        const char* what;
        mode_t mode;
        uid_t owner;
        const char* warning;  // empty: none
    };
    const Case cases[] = {
        {"ours, 0755", 0755, ::geteuid(), ""},
        {"writable by all", 0777, ::geteuid(), "can be written by other users"},
        {"sticky and writable by all", 01777, ::geteuid(), "can be written by other users"},
        {"another user's", 0755, 65534, "belongs to another user"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TemporaryWorkDir dir;
        ASSERT_TRUE(ensureDriveFolder());
        ASSERT_EQ(::chmod("C:", c.mode), 0);
        if (c.owner != ::geteuid() && ::chown("C:", c.owner, c.owner) != 0) GTEST_SKIP() << "needs root";
        const std::string warning = driveFolderWarning();
        RunLog log;
        const std::string path = log.openForNow();
        log.print("Wrote Values\n");
        log.close();
        EXPECT_EQ(readWholeFile(path), "Wrote Values\n");
        if (*c.warning == '\0') {
            EXPECT_EQ(warning, "");
            continue;
        }
        EXPECT_NE(warning.find(c.warning), std::string::npos) << warning;
        EXPECT_EQ(warning.find('\n'), warning.size() - 1) << warning;  // one line
    }
}

}  // namespace
}  // namespace kova
