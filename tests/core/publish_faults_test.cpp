// Publications that cannot reach the decoder, made for real: a full /dev/shm (a small tmpfs mounted
// there in a mount namespace of this process) and a full folder for the value files. The caller
// learns it from publishWeights; once room returns the next publication gets through, and the
// decoder's reader (kova-monitor) and the files show the new values, whole.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <set>
#include <thread>

#include "core/publish/Publisher.h"
#include "core/publish/SharedSection.h"
#include "core/startup/Startup.h"
#include "core/state/RunLog.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/SmallTmpfs.h"
#include "tests/support/TestFiles.h"

namespace kova {
namespace {

using test::readWholeFile;

constexpr const char* kMonitor = KOVA_MONITOR_PATH;


TEST(PublicationFaults, AFullSharedMemoryIsReportedAndTheNextGoodPublicationClearsIt) {
    test::SmallTmpfs shm("/dev/shm", 64 * 1024);
    if (!shm.mounted()) GTEST_SKIP() << shm.problem();
    test::TemporaryWorkDir dir;
    const std::string section = "/mpeg_variables";
    EnhancementState state;
    PublicationOutputs outputs;
    prepareStartupState(state);
    ASSERT_TRUE(outputs.runLog.open("run.log"));
    shm.fill("filler");
    // A section can still be made (it takes no room until written), but not written.
    openSectionAtStartup(outputs, section);
    ASSERT_NE(outputs.sectionHandle, nullptr);
    state.levelL = 3.0;
    const std::error_code error = publishWeights(state, outputs);
    EXPECT_EQ(error, std::errc::no_space_on_device);
    EXPECT_NE(publicationFailureLine(state, error).find("No space left on device"), std::string::npos);
    EXPECT_EQ(test::monitorBlock(kMonitor, section), "");

    ASSERT_EQ(::unlink("/dev/shm/filler"), 0);
    EXPECT_FALSE(publishWeights(state, outputs));
    const std::string block = test::monitorBlock(kMonitor, section);
    EXPECT_EQ(block.substr(0, 12), "0\n000\n000\n0\n");
    EXPECT_NE(block.find("3.00\n"), std::string::npos) << block;
    outputs.runLog.close();
    EXPECT_EQ(readWholeFile("run.log"), "Could not map view of file - (" + std::to_string(ENOSPC) + ").\nWrote Values\n");
}

TEST(PublicationFaults, NoSectionIsReported) {
    EnhancementState state;
    PublicationOutputs outputs;
    prepareStartupState(state);
    const std::error_code error = publishWeights(state, outputs);
    EXPECT_EQ(error, PublicationError::noSection);
    EXPECT_EQ(publicationFailureLine(state, error),
              "The decoder gets no weights: the shared section cannot be written (there is no shared section to "
              "write to)");
}

TEST(PublicationFaults, ValueFilesOnAFullDiskKeepTheirLastWholeSet) {
    test::TemporaryWorkDir dir;
    ASSERT_TRUE(std::filesystem::create_directory("C:"));
    test::SmallTmpfs disk((dir.path() / "C:").string(), 64 * 1024);
    if (!disk.mounted()) GTEST_SKIP() << disk.problem();
    EnhancementState state;
    PublicationOutputs outputs;
    prepareStartupState(state);
    state.writeToSharedMemory = false;
    ASSERT_TRUE(outputs.runLog.open("run.log"));
    EXPECT_FALSE(publishWeights(state, outputs));
    const std::string config = readWholeFile("C:/config.val"), intra = readWholeFile("C:/intra.mat"),
                      inter = readWholeFile("C:/inter.mat");
    ASSERT_EQ(config, "0\n0\n0\n0\n");

    disk.fill("filler");
    state.levelL = 7.0;
    state.splitY = 12;
    const std::error_code error = publishWeights(state, outputs);
    EXPECT_EQ(error, std::errc::no_space_on_device);
    EXPECT_NE(publicationFailureLine(state, error).find("value files"), std::string::npos);
    EXPECT_EQ(readWholeFile("C:/config.val"), config);
    EXPECT_EQ(readWholeFile("C:/intra.mat"), intra);
    EXPECT_EQ(readWholeFile("C:/inter.mat"), inter);
    EXPECT_EQ(std::filesystem::directory_iterator("C:")->path().filename().string().rfind(".kova", 0),
              std::string::npos);  // no temporary left behind

    ASSERT_EQ(::unlink("C:/filler"), 0);
    EXPECT_FALSE(publishWeights(state, outputs));
    EXPECT_EQ(readWholeFile("C:/config.val"), "0\n12\n0\n0\n");
    EXPECT_NE(readWholeFile("C:/intra.mat").find("7.00\n"), std::string::npos);
    outputs.runLog.close();
    EXPECT_EQ(readWholeFile("run.log"), "Wrote Values\nCould not open file for writing\nCould not open file for "
                                        "writing\nCould not open file for writing\nWrote Values\n");
}

// A reader polling the files while they are rewritten again and again sees one whole set or the
// other, never a cut or empty file.
TEST(PublicationFaults, AReaderNeverSeesAPartialValueFile) {
    test::TemporaryWorkDir dir;
    ASSERT_TRUE(std::filesystem::create_directory("C:"));
    EnhancementState state;
    PublicationOutputs outputs;
    prepareStartupState(state);
    state.writeToSharedMemory = false;
    std::set<std::string> whole;
    for (double level : {2.0, 9.0}) {
        state.levelL = level;
        ASSERT_FALSE(publishWeights(state, outputs));
        whole.insert(readWholeFile("C:/intra.mat"));
    }
    std::atomic<bool> done{false};
    std::atomic<int> reads{0}, partial{0};
    std::thread reader([&] {
        while (!done) {
            const std::string text = readWholeFile("C:/intra.mat");
            ++reads;
            if (!whole.count(text)) ++partial;
        }
    });
    for (int i = 0; i < 300 || reads < 50; ++i) {
        state.levelL = i % 2 ? 2.0 : 9.0;
        EXPECT_FALSE(publishWeights(state, outputs));
    }
    done = true;
    reader.join();
    EXPECT_EQ(partial, 0) << "of " << reads << " reads";
}

}  // namespace
}  // namespace kova
