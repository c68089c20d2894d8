// The run log on a shared machine: starts within one minute share one log, and nothing planted in
// the "C:" folder redirects the log's writes.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "core/Version.h"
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

TEST(RunLog, EachRunBeginsWithItsStartTimeAndVersion) {
    std::tm when{};
    when.tm_year = 105;
    when.tm_mon = 11;
    when.tm_mday = 14;
    when.tm_hour = 9;
    when.tm_min = 5;
    when.tm_sec = 7;
    EXPECT_EQ(runStartLine(when), std::string("Started at 2005-12-14 09:05:07, KOVA Matrix Editor ") + KOVA_VERSION + "\n");

    // Two starts within one minute: both start lines, the second after a line break.
    test::TemporaryWorkDir dir;
    ASSERT_TRUE(ensureDriveFolder());
    std::string path;
    for (const char* line : {"Could not connect to Remote Control Server", "Wrote Values\n"}) {
        RunLog log;
        path = log.openForNow();
        log.print("%s", line);
    }
    const std::string text = readWholeFile(path);
    const std::size_t second = text.find("\nStarted at ");
    ASSERT_EQ(text.rfind("Started at ", 0), 0u) << text;
    ASSERT_NE(second, std::string::npos) << text;
    EXPECT_EQ(text.substr(second - 42, 44), "Could not connect to Remote Control Server\nS");
    EXPECT_EQ(text.substr(text.size() - 13), "Wrote Values\n");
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

TEST(RunLog, WarnsOnceWhenTheDriveFolderIsOpenToOthers) {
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
        RunLog log;
        ::testing::internal::CaptureStderr();
        const std::string path = log.openForNow();
        const std::string said = ::testing::internal::GetCapturedStderr();
        log.print("Wrote Values\n");
        log.close();
        const std::string text = readWholeFile(path);
        ASSERT_EQ(text.rfind("Started at ", 0), 0u) << text;
        const std::string afterStart = text.substr(text.find('\n') + 1);
        if (*c.warning == '\0') {
            EXPECT_EQ(said, "");
            EXPECT_EQ(afterStart, "Wrote Values\n");
            continue;
        }
        EXPECT_NE(said.find(c.warning), std::string::npos) << said;
        EXPECT_EQ(said.find('\n'), said.size() - 1) << said;  // one line
        EXPECT_EQ(afterStart, said + "Wrote Values\n");  // the warning follows the start line
    }
}

}  // namespace
}  // namespace kova
