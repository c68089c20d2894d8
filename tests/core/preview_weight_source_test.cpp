// The preview's reading path: the section or the value files, as bad as another process can make
// them.
#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <future>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/publish/Publisher.h"
#include "core/publish/SharedSection.h"
#include "core/startup/Startup.h"
#include "tests/support/TestFiles.h"
#include "decoder/WeightSource.h"

namespace kova {
namespace {

using Poll = WeightSource::Poll;

TEST(WeightSource, ASectionCutShortIsReportedAndReadAgainOnceWhole) {
    test::PrivateSectionName name("preview_shrunk");
    EnhancementState state;
    prepareStartupState(state);
    openSectionAtStartup(state, name.str());
    ASSERT_NE(state.sectionHandle, nullptr);
    publishWeights(state);
    WeightSource source = WeightSource::forSection(name.str());
    ASSERT_EQ(source.poll(), Poll::changed);

    ASSERT_TRUE(test::cutSection(name.str(), 10));
    EXPECT_EQ(source.poll(), Poll::unavailable);
    EXPECT_NE(source.status(), "");
    EXPECT_NE(source.detail().find("smaller than 1024 bytes"), std::string::npos) << source.detail();
    EXPECT_TRUE(source.hasValues());  // the last publication stays on show

    state.levelL = 5.0;
    publishWeights(state);  // grows the section back
    EXPECT_EQ(source.poll(), Poll::changed);
    EXPECT_EQ(source.status(), "");
    EXPECT_EQ(source.values().cellWeight(kIntra, 0, 3), 5.0);  // an L cell of the default pattern
}

// A FIFO in place of a value file neither holds the preview nor is read.
TEST(WeightSource, ValueFilesMustBeRegularFiles) {
    test::TemporaryWorkDir dir;
    ASSERT_TRUE(ensureDriveFolder());
    EnhancementState state;
    prepareStartupState(state);
    state.writeToSharedMemory = false;
    publishWeights(state);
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
