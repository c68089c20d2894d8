// The section under its name while the editor runs: removed or replaced by name, it is made or
// opened again under the ownership rule and published into, as the decoder's reader (kova-monitor)
// sees; a second editor on the same section is told.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>

#include "core/publish/Publisher.h"
#include "core/publish/SharedSection.h"
#include "core/startup/Startup.h"
#include "decoder/BlockReader.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TestFiles.h"

namespace kova {
namespace {

constexpr const char* kMonitor = KOVA_MONITOR_PATH;


// Makes a section object of the given owner holding text, in place of whatever had the name.
void plantSection(const std::string& name, const std::string& text, uid_t owner) {
    ::shm_unlink(name.c_str());
    const int fd = ::shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, kSectionSize), 0);
    ASSERT_EQ(::pwrite(fd, text.c_str(), text.size() + 1, 0), static_cast<ssize_t>(text.size() + 1));
    if (owner != ::geteuid()) {
        ASSERT_EQ(::fchown(fd, owner, owner), 0);
    }
    ::close(fd);
}

class SectionWatch : public testing::Test {
protected:
    void SetUp() override {
        prepareStartupState(state);
        openSectionAtStartup(outputs, name.str());
        ASSERT_NE(outputs.sectionHandle, nullptr);
        ASSERT_FALSE(publishWeights(state, outputs));
    }
    // After the watch made the section again, a publication reaches the decoder.
    void expectPublishedAgain(double level) {
        state.levelL = level;
        ASSERT_FALSE(publishWeights(state, outputs));
        const std::string block = test::monitorBlock(kMonitor, name.str());
        EXPECT_EQ(block.substr(0, 12), "0\n000\n000\n0\n");
        char weight[16];
        std::snprintf(weight, sizeof weight, "%1.2f\n", level);
        EXPECT_NE(block.find(weight), std::string::npos) << block;
    }

    test::PrivateSectionName name{"watch"};
    EnhancementState state;
    PublicationOutputs outputs;
};

TEST_F(SectionWatch, NothingToDoWhileTheNameLeadsToOurSection) {
    EXPECT_EQ(outputs.sectionHandle->checkName(), SharedSection::NameCheck::same);
    EXPECT_EQ(reopenMovedSection(outputs), "");
}

TEST_F(SectionWatch, ARemovedSectionIsMadeAgain) {
    ASSERT_EQ(::shm_unlink(name.str().c_str()), 0);
    EXPECT_EQ(test::monitorBlock(kMonitor, name.str()), "");
    EXPECT_EQ(reopenMovedSection(outputs), "The shared section " + name.str() + " was removed; publishing into it again");
    expectPublishedAgain(4.0);
    EXPECT_EQ(reopenMovedSection(outputs), "");
}

TEST_F(SectionWatch, AReplacedSectionOfOursIsOpenedInstead) {
    plantSection(name.str(), "stale block", ::geteuid());
    EXPECT_EQ(reopenMovedSection(outputs),
              "The shared section " + name.str() + " was replaced by another; publishing into it again");
    expectPublishedAgain(6.0);
}

TEST_F(SectionWatch, AnotherUsersReplacementIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make another user's section";
    plantSection(name.str(), "theirs", 65534);
    const std::string line = reopenMovedSection(outputs);
    EXPECT_EQ(line.rfind("The shared section " + name.str() + " was replaced by another, and cannot be had again: ", 0),
              0u)
        << line;
    EXPECT_NE(line.find("belongs to another user"), std::string::npos) << line;
    // Not written into. Read directly: the decoder's reader refuses another user's section too.
    const int fd = ::shm_open(name.str().c_str(), O_RDONLY, 0);
    ASSERT_GE(fd, 0);
    char text[16] = {};
    EXPECT_EQ(::pread(fd, text, sizeof text - 1, 0), static_cast<ssize_t>(sizeof text - 1));
    ::close(fd);
    EXPECT_STREQ(text, "theirs");
}

TEST_F(SectionWatch, ASecondEditorOnTheSectionIsTold) {
    EXPECT_FALSE(outputs.sectionHandle->sharedWithAnotherEditor());
    std::error_code error;
    auto second = SharedSection::createOrOpen(name.str(), error);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(second->sharedWithAnotherEditor());
    EXPECT_EQ(secondEditorWarning(*second), "Another editor is publishing into the shared section " + name.str() +
                                                ": the decoder sees whichever wrote last");
    // The timer's check says nothing while the first editor is there, and once when it has gone;
    // the second editor then holds the lock itself.
    std::unique_ptr<SharedSection> first = std::move(outputs.sectionHandle);
    outputs.sectionHandle = std::move(second);
    EXPECT_EQ(otherEditorGoneLine(outputs), "");
    EXPECT_TRUE(outputs.sectionHandle->sharedWithAnotherEditor());
    first.reset();
    EXPECT_EQ(otherEditorGoneLine(outputs), "The other editor no longer publishes into the shared section " + name.str());
    EXPECT_FALSE(outputs.sectionHandle->sharedWithAnotherEditor());
    EXPECT_EQ(otherEditorGoneLine(outputs), "");
    // Once both are gone, the next one is alone.
    outputs.sectionHandle.reset();
    auto third = SharedSection::createOrOpen(name.str(), error);
    ASSERT_NE(third, nullptr);
    EXPECT_FALSE(third->sharedWithAnotherEditor());
}

}  // namespace
}  // namespace kova

namespace kova {
namespace {

// Anything but a shared-memory object under the name: a FIFO would hold an open() for reading
// until a writer comes, a device could be anything. Nothing that opens the name by itself waits,
// each refuses it and says so, and the section is made again once the name is free.
TEST_F(SectionWatch, AFifoUnderTheNameIsRefusedWithoutWaitingAndTheSectionComesBack) {
    const std::string path = "/dev/shm" + name.str();
    ASSERT_EQ(::shm_unlink(name.str().c_str()), 0);
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);

    // Each of these would block for good on the FIFO if it waited; run apart so a hang fails.
    auto finishes = [](auto call) {
        auto done = std::async(std::launch::async, call);
        return done.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    };
    std::string line;
    ASSERT_TRUE(finishes([&] { line = reopenMovedSection(outputs); }));
    EXPECT_EQ(line, "The shared section " + name.str() +
                        " was replaced by another, and cannot be had again: it is not a shared-memory object; "
                        "nothing is published until it can");
    EXPECT_EQ(outputs.sectionHandle, nullptr);
    EXPECT_EQ(publishWeights(state, outputs), PublicationError::noSection);  // no "Wrote Values" for it
    ASSERT_TRUE(finishes([&] { line = reopenMovedSection(outputs); }));
    EXPECT_EQ(line, "");  // said once

    std::error_code error;
    ASSERT_TRUE(finishes([&] { EXPECT_EQ(SectionReader::open(name.str(), error), nullptr); }));
    EXPECT_EQ(error, SectionRefusal::notSharedMemory);
    PublicationOutputs starting;
    ASSERT_TRUE(finishes([&] { openSectionAtStartup(starting, name.str()); }));
    EXPECT_EQ(starting.sectionHandle, nullptr);
    EXPECT_NE(starting.sectionRefusal.find("it is not a shared-memory object"), std::string::npos);

    ASSERT_EQ(::unlink(path.c_str()), 0);
    EXPECT_EQ(reopenMovedSection(outputs), "The shared section " + name.str() + " can be had again; publishing into it");
    expectPublishedAgain(3.0);
}

TEST_F(SectionWatch, ARefusedReplacementGetsNoWroteValues) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make another user's section";
    plantSection(name.str(), "theirs", 65534);
    ASSERT_NE(reopenMovedSection(outputs), "");
    const test::TemporaryDirectory folder("wrote");
    const std::string log = folder.file("run.log");
    ASSERT_TRUE(outputs.runLog.open(log));
    EXPECT_TRUE(publishWeights(state, outputs));
    outputs.runLog.close();
    EXPECT_EQ(test::readWholeFile(log), "Could not map view of file - (9).\n");
    // Its owner removes it: ours is made again.
    ASSERT_EQ(::shm_unlink(name.str().c_str()), 0);
    EXPECT_NE(reopenMovedSection(outputs), "");
    expectPublishedAgain(2.0);
}

}  // namespace
}  // namespace kova
