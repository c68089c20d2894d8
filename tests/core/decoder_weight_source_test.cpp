// The preview's reading path: the section or the value files, as bad as another process can make
// them.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/publish/Publisher.h"
#include "core/publish/SharedSection.h"
#include "core/startup/Startup.h"
#include "core/state/RunLog.h"
#include "tests/core/PrivateSectionTest.h"
#include "tests/support/TestFiles.h"
#include "decoder/WeightSource.h"

namespace kova {
namespace {

using Poll = WeightSource::Poll;

// The editor's start-up state publishing into a section of the test's own.
class PublishedSection : public test::PrivateSectionTest {
protected:
    PublishedSection() : PrivateSectionTest("preview") {}
    void SetUp() override { openSection(); }
};

TEST_F(PublishedSection, ASectionCutShortIsReportedAndReadAgainOnceWhole) {
    EXPECT_FALSE(publishWeights(state, outputs));
    WeightSource source = WeightSource::forSection(name.str());
    ASSERT_EQ(source.poll(), Poll::changed);

    ASSERT_TRUE(test::cutSection(name.str(), 10));
    EXPECT_EQ(source.poll(), Poll::unavailable);
    EXPECT_NE(source.status(), "");
    EXPECT_NE(source.detail().find("smaller than 1024 bytes"), std::string::npos) << source.detail();
    EXPECT_TRUE(source.hasValues());  // the last publication stays on show

    state.levelL = 5.0;
    EXPECT_FALSE(publishWeights(state, outputs));  // grows the section back
    EXPECT_EQ(source.poll(), Poll::changed);
    EXPECT_EQ(source.status(), "");
    EXPECT_EQ(source.values().cellWeight(kIntra, 0, 3), 5.0);  // an L cell of the default pattern
}

// A publication whose text stops short of the last weight slot (a writer stopped part-way) is not
// taken: read as weights its missing slots would be 0 and the pictures black. The last whole
// publication stays, and a whole one that follows is taken again.
TEST_F(PublishedSection, ABlockCutShortInItsTextKeepsTheLastWeights) {
    state.levelL = 3.0;
    EXPECT_FALSE(publishWeights(state, outputs));
    WeightSource source = WeightSource::forSection(name.str());
    ASSERT_EQ(source.poll(), Poll::changed);

    for (const std::size_t end : {std::size_t{0} + 12, std::size_t{300}, kBlockTextLength - 1}) {
        SCOPED_TRACE(end);
        const char kept = view[end];
        view[end] = '\0';
        EXPECT_EQ(source.poll(), Poll::unavailable);
        EXPECT_NE(source.detail().find("ends after " + std::to_string(end) + " of 652 bytes"), std::string::npos)
            << source.detail();
        EXPECT_EQ(source.values().cellWeight(kIntra, 0, 3), 3.0);
        view[end] = kept;
    }
    state.levelL = 4.0;
    EXPECT_FALSE(publishWeights(state, outputs));
    EXPECT_EQ(source.poll(), Poll::changed);
    EXPECT_EQ(source.status(), "");
    EXPECT_EQ(source.values().cellWeight(kIntra, 0, 3), 4.0);
}

// A section removed and made again (the editor started anew) is followed to the new one; while no
// section has the name, the last weights stay.
TEST(WeightSource, ASectionMadeAgainIsFollowed) {
    test::PrivateSectionName name("preview_remade");
    WeightSource source = WeightSource::forSection(name.str());
    for (const double level : {2.0, 6.0}) {
        SCOPED_TRACE(level);
        EnhancementState state;
        PublicationOutputs outputs;
        prepareStartupState(state);
        openSectionAtStartup(outputs, name.str());
        ASSERT_NE(outputs.sectionHandle, nullptr);
        state.levelL = level;
        EXPECT_FALSE(publishWeights(state, outputs));
        EXPECT_EQ(source.poll(), Poll::changed);
        EXPECT_EQ(source.values().cellWeight(kIntra, 0, 3), level);
        ASSERT_EQ(::shm_unlink(name.str().c_str()), 0);
        EXPECT_EQ(source.poll(), Poll::unavailable);
        EXPECT_NE(source.detail().find("does not exist"), std::string::npos) << source.detail();
        EXPECT_EQ(source.values().cellWeight(kIntra, 0, 3), level);
    }
}

// Another user's section is not read, whatever its mode: its weights are not the editor's.
TEST(WeightSource, AnotherUsersSectionIsNotRead) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a section to the user nobody";
    test::PrivateSectionName name("preview_foreign");
    // A whole block of ones, readable by all, that belongs to nobody (uid 65534).
    const int fd = ::shm_open(name.str().c_str(), O_RDWR | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0);
    const std::string ones(1024, '1');
    ASSERT_EQ(::pwrite(fd, ones.data(), ones.size(), 0), static_cast<ssize_t>(ones.size()));
    ASSERT_EQ(::fchmod(fd, 0644), 0);
    ASSERT_EQ(::fchown(fd, 65534, 65534), 0);
    ::close(fd);
    WeightSource source = WeightSource::forSection(name.str());
    EXPECT_EQ(source.poll(), Poll::unavailable);
    EXPECT_NE(source.detail().find("belongs to another user"), std::string::npos) << source.detail();
    EXPECT_FALSE(source.hasValues());
}

// A FIFO in place of a value file neither holds the preview nor is read.
TEST(WeightSource, ValueFilesMustBeRegularFiles) {
    test::TemporaryWorkDir dir;
    ASSERT_FALSE(ensureDriveFolder());
    EnhancementState state;
    PublicationOutputs outputs;
    prepareStartupState(state);
    state.writeToSharedMemory = false;
    EXPECT_FALSE(publishWeights(state, outputs));
    ASSERT_EQ(::unlink("C:/intra.mat"), 0);
    ASSERT_EQ(::mkfifo("C:/intra.mat", 0600), 0);
    WeightSource source = WeightSource::forFiles("C:");
    auto polled = std::async(std::launch::async, [&source] { return source.poll(); });
    if (polled.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        ADD_FAILURE() << "the preview waited for a writer of the FIFO";
        do {
            const int release = ::open("C:/intra.mat", O_WRONLY | O_NONBLOCK);
            if (release >= 0) ::close(release);
        } while (polled.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready);
    }
    EXPECT_EQ(polled.get(), Poll::unavailable);
    EXPECT_NE(source.detail().find("not a regular file"), std::string::npos) << source.detail();
}

}  // namespace
}  // namespace kova

namespace kova {
namespace {

// A slot that holds no weight the editor can publish ("-nan", "1e39", no number) comes only from
// another writer: the block is refused, the last good weights stay, and the state is said once for
// as long as bad blocks follow one another.
TEST_F(PublishedSection, ABadBlockKeepsTheLastGoodWeightsAndIsSaidOnce) {
    state.levelL = 3.0;
    EXPECT_FALSE(publishWeights(state, outputs));
    WeightSource source = WeightSource::forSection(name.str());
    ASSERT_EQ(source.poll(), Poll::changed);
    const PublishedValues good = source.values();

    const char* const badSlots[] = {"-nan\n", "1e39\n", " inf\n", "-1.00", "abcde", "1e+05"};
    std::string firstDetail;
    for (const char* bad : badSlots) {
        std::memcpy(view + slotOffset(70), bad, kSlotLength);
        EXPECT_EQ(source.poll(), Poll::unavailable) << bad;
        EXPECT_EQ(source.status(), "ignoring a bad publication in the section " + name.str());
        if (firstDetail.empty()) firstDetail = source.detail();
        EXPECT_EQ(source.detail(), firstDetail) << "a new bad block is not a new state";
        EXPECT_EQ(source.values().weights, good.weights);
    }
    EXPECT_EQ(firstDetail,
              "slot 70 reads \"-nan\\n\", not a weight the editor publishes (a number from 0 to 99999)");

    // The largest a slot can carry is still a weight.
    std::memcpy(view + slotOffset(70), "99999", kSlotLength);
    EXPECT_EQ(source.poll(), Poll::changed);
    EXPECT_EQ(source.status(), "");
    EXPECT_EQ(source.values().weights[70], 99999.0);
}

TEST(WeightSourceFiles, AValueFileWithABadWeightKeepsTheLastGoodWeights) {
    test::TemporaryWorkDir work("bad_values");
    ASSERT_FALSE(ensureDriveFolder());
    EnhancementState state;
    PublicationOutputs outputs;
    prepareStartupState(state);
    state.writeToSharedMemory = false;
    ASSERT_FALSE(publishWeights(state, outputs));
    WeightSource source = WeightSource::forFiles("C:");
    ASSERT_EQ(source.poll(), Poll::changed);
    const double before = source.values().weights[0];
    std::string intra = test::readWholeFile("C:/intra.mat");
    intra.replace(0, intra.find('\n'), "nan");
    test::writeWholeFile("C:/intra.mat", intra);
    EXPECT_EQ(source.poll(), Poll::unavailable);
    EXPECT_NE(source.detail().find("weight 0 reads nan"), std::string::npos) << source.detail();
    EXPECT_EQ(source.values().weights[0], before);
}

}  // namespace
}  // namespace kova
