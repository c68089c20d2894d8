#include <gtest/gtest.h>

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "core/state/EnhancementState.h"
#include "decoder/BlockReader.h"
#include "core/publish/NumberText.h"
#include "core/publish/Publisher.h"
#include "core/publish/SharedSection.h"
#include "core/publish/Weights.h"
#include "tests/core/PrivateSectionTest.h"
#include "tests/support/TestFiles.h"
#include "core/startup/Startup.h"

namespace kova {
namespace {

using test::readWholeFile;

// The block as the plain algorithm composes it: sprintf of the header, then of every slot at its
// offset, into a buffer large enough for any text; the block is the text up to the first zero.
std::string referenceBlock(const EnhancementState& s, const WeightTable& w) {
    std::string buffer(4096, '\0');
    char* text = buffer.data();
    if (s.partialMode < kova::kRingMode)
        std::sprintf(text, "%d\n%03d\n%03d\n%d\n", s.partialMode, s.splitY, s.splitX, s.enhanceChroma ? 1 : 0);
    else
        std::sprintf(text, "%d\n%03d\n\n\n\n\n%d\n", s.partialMode, s.ringWidth, s.enhanceChroma ? 1 : 0);
    for (std::size_t k = 0; k < 128; ++k) {
        char* slotText = text + 12 + 5 * k;
        // "inf" and "nan" get a leading blank so that their zero does not end the block early.
        const char* format = std::isfinite(w[k]) || std::signbit(w[k]) ? "%1.2f\n" : " %1.2f\n";
        std::sprintf(slotText, format, w[k]);
    }
    return text;
}

std::string composed(const EnhancementState& s) {
    char block[kSectionSize] = {};
    const std::size_t length = composeSharedBlock(s, computeWeights(s), block);
    EXPECT_EQ(length, std::strlen(block));
    return {block, length};
}

std::string slot(const std::string& block, std::size_t k) { return block.substr(12 + 5 * k, 5); }

// A state publishing into a private section, with the run log in the working directory.
class SectionPublication : public test::PrivateSectionTest {
protected:
    SectionPublication() : PrivateSectionTest("block") {}
    void SetUp() override {
        openSection();
        if (HasFatalFailure()) return;
        std::memset(view, 'Z', kSectionSize);  // marks bytes a publication must not touch
        ASSERT_TRUE(outputs.runLog.open("run.log"));
    }
    std::string runLog() {
        outputs.runLog.close();
        return readWholeFile(workDir.path() / "run.log");
    }
};

TEST(ComposeSharedBlock, DefaultsGive652BytesOfOnesAndOneAndAHalf) {
    EnhancementState s;
    prepareStartupState(s);
    const std::string block = composed(s);
    ASSERT_EQ(block.size(), 652u);
    EXPECT_EQ(block.substr(0, 12), "0\n000\n000\n0\n");
    int oneAndAHalf = 0;
    for (std::size_t k = 0; k < 128; ++k) {
        EXPECT_TRUE(slot(block, k) == "1.00\n" || slot(block, k) == "1.50\n") << "slot " << k;
        oneAndAHalf += slot(block, k) == "1.50\n" ? 1 : 0;
    }
    EXPECT_EQ(oneAndAHalf, 6);  // three LA cells per matrix
}

TEST(ComposeSharedBlock, MatchesThePlainSprintfBlock) {
    struct Case {
        const char* what;
        void (*change)(EnhancementState&);
    };
    const Case cases[] = {
        {"defaults", [](EnhancementState&) {}},
        {"L 12", [](EnhancementState& s) { s.levelL = 12.0; }},
        {"L 200, last cell L", [](EnhancementState& s) { s.levelL = 200.0; windowCell(s, kInter, 7, 7) = 2.0; }},
        {"corner 2, y 12, x 340, chroma", [](EnhancementState& s) {
             s.partialMode = 2; s.splitY = 12; s.splitX = 340; s.enhanceChroma = true; }},
        {"ring 16, chroma", [](EnhancementState& s) { s.partialMode = 4; s.ringWidth = 16; s.enhanceChroma = true; }},
        {"y 1000", [](EnhancementState& s) { s.splitY = 1000; }},
        {"negative region", [](EnhancementState& s) { s.splitY = -5; s.splitX = -100; }},
        {"extreme region", [](EnhancementState& s) { s.splitY = INT32_MIN; s.splitX = INT32_MAX; }},
        {"zero unmodified, smoothed, negative L", [](EnhancementState& s) {
             s.zeroUnmodified = true; s.smoothedMode = true; s.levelL = -2.5;
             windowCell(s, kIntra, 6, 6) = 5.25; windowCell(s, kIntra, 7, 6) = 6.0; }},
        {"negative k", [](EnhancementState& s) { s.factorK = -1.5; }},
        {"odd set values", [](EnhancementState& s) {
             windowCell(s, kIntra, 6, 6) = 5.125; windowCell(s, kIntra, 6, 7) = 7.675;
             windowCell(s, kInter, 0, 7) = 55.0; windowCell(s, kInter, 7, 7) = 1e300; }},
        {"infinite weights", [](EnhancementState& s) {
             const double inf = std::numeric_limits<double>::infinity();
             windowCell(s, kIntra, 6, 6) = inf; windowCell(s, kInter, 7, 7) = inf; }},
        {"NaN weight", [](EnhancementState& s) {
             s.smoothedMode = true; s.levelL = 0.0;
             windowCell(s, kIntra, 6, 6) = std::numeric_limits<double>::infinity(); }},
        {"huge weights everywhere", [](EnhancementState& s) {
             s.levelL = -DBL_MAX; s.factorK = 1.0; windowCell(s, kInter, 7, 7) = 2.0; }},
    };
    EnhancementState s;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        prepareStartupState(s);  // keeps sharedBlockText from the previous case, as between publications
        c.change(s);
        EXPECT_EQ(composed(s), referenceBlock(s, computeWeights(s)));
    }
}

TEST(ComposeSharedBlock, NonFiniteWeightFillsItsSlotSoTheBlockStaysWhole) {
    EnhancementState s;
    prepareStartupState(s);
    windowCell(s, kIntra, 0, 0) = std::numeric_limits<double>::infinity();  // position 0
    s.smoothedMode = true;
    s.levelL = 0.0;  // inf * 0 + 1 is NaN
    const std::string block = composed(s);
    ASSERT_EQ(block.size(), 652u);
    EXPECT_TRUE(slot(block, 0) == " nan\n" || slot(block, 0) == "-nan\n") << slot(block, 0);
    EXPECT_EQ(block.substr(647), "1.00\n");
}

TEST(ComposeSharedBlock, WideWeightsKeepFiveBytesAndTheLastKeepsAll) {
    EnhancementState s;
    prepareStartupState(s);
    s.levelL = 12.0;
    windowCell(s, kInter, 7, 7) = CellCode::level;  // position 127, the last slot
    const std::string block = composed(s);
    ASSERT_EQ(block.size(), 653u);
    const std::size_t levelSlot = static_cast<std::size_t>(CoefficientOrder[8 * 3 + 0]);  // cell (3, 0) is L
    EXPECT_EQ(slot(block, levelSlot), "12.00");
    EXPECT_EQ(block.substr(647), "12.00\n");
    // A reader of fixed five-byte slots still reads 12 for it.
    char section[kSectionSize] = {};
    std::memcpy(section, block.data(), block.size());
    const PublishedValues read = parseSharedBlock(section);
    EXPECT_EQ(read.weights[levelSlot], 12.0);
    EXPECT_EQ(read.weights[127], 12.0);
    EXPECT_EQ(read.cellWeight(kIntra, 4, 1), 18.0);  // LA: 12 * 1.5
}

TEST(ComposeSharedBlock, HeadersByRegionMode) {
    EnhancementState s;
    prepareStartupState(s);
    s.partialMode = 2;
    s.splitY = 12;
    s.splitX = 340;
    s.enhanceChroma = true;
    EXPECT_EQ(composed(s).substr(0, 12), "2\n012\n340\n1\n");
    s.partialMode = 4;
    s.ringWidth = 16;
    EXPECT_EQ(composed(s).substr(0, 12), "4\n016\n\n\n\n\n1\n");
    // A 13-byte header: the first slot overwrites its last line end, the chroma digit runs on.
    s.partialMode = 0;
    s.splitY = 1000;
    s.splitX = 0;
    s.enhanceChroma = false;
    const std::string block = composed(s);
    EXPECT_EQ(block.substr(0, 17), "0\n1000\n000\n01.00\n");
    EXPECT_EQ(block.size(), 652u);
}

TEST(ComposeSharedBlock, HugeLastWeightStaysInsideTheBuffer) {
    EnhancementState s;
    PublicationOutputs out;
    prepareStartupState(s);
    WeightTable w = computeWeights(s);
    for (const double last : {1e300, -DBL_MAX, DBL_MAX}) {
        w[127] = last;
        char text[kWeightTextCapacity];
        std::snprintf(text, sizeof text, "%1.2f\n", last);
        const std::size_t length = composeSharedBlock(s, w, out.sharedBlockText);
        EXPECT_EQ(length, 647 + std::strlen(text));
        EXPECT_LE(length, 1023u);
        EXPECT_EQ(std::string(out.sharedBlockText + 647), text);
    }
}

TEST_F(SectionPublication, CopiesTheTextWithItsZeroAndLogs) {
    EXPECT_FALSE(publishWeights(state, outputs));
    EXPECT_EQ(std::string(view, 652), std::string(outputs.sharedBlockText, 652));
    EXPECT_EQ(view[652], '\0');  // the zero ends the text
    // The whole section is written in one go: after the text, zeros (which also grow a section cut
    // short back to its size).
    EXPECT_EQ(std::string(view + 653, kSectionSize - 653), std::string(kSectionSize - 653, '\0'));

    // A shorter block ends at its own zero: the tail of the longer one before it is not read.
    state.levelL = 12.0;
    windowCell(state, kInter, 7, 7) = CellCode::level;
    EXPECT_FALSE(publishWeights(state, outputs));
    EXPECT_EQ(std::string(view + 647, 8), std::string("12.00\n\0\0", 8));
    state.levelL = 1.0;
    EXPECT_FALSE(publishWeights(state, outputs));
    EXPECT_EQ(std::string(view + 647, 8), std::string("1.00\n\0\0\0", 8));
    EXPECT_EQ(blockText(view), std::string(outputs.sharedBlockText, 652));

    state.loggingEnabled = false;
    EXPECT_FALSE(publishWeights(state, outputs));
    EXPECT_EQ(runLog(), "Wrote Values\nWrote Values\nWrote Values\n");
}

TEST_F(SectionPublication, HugeLastWeightIsCopiedWhole) {
    windowCell(state, kInter, 7, 7) = 1e300;
    EXPECT_FALSE(publishWeights(state, outputs));
    char text[kWeightTextCapacity];
    std::snprintf(text, sizeof text, "%1.2f\n", 1e300 - 5);
    EXPECT_EQ(std::string(view + 647, std::strlen(text)), text);
    EXPECT_EQ(view[647 + std::strlen(text)], '\0');
    EXPECT_EQ(view[648 + std::strlen(text)], '\0');
}

TEST_F(SectionPublication, NoSectionLogsTheMappingFailureOnlyWhileLogging) {
    outputs.sectionHandle.reset();
    EXPECT_TRUE(publishWeights(state, outputs));  // refused, and said
    state.loggingEnabled = false;
    EXPECT_TRUE(publishWeights(state, outputs));  // refused, and said
    EXPECT_EQ(runLog(), "Could not map view of file - (" + std::to_string(EBADF) + ").\n");
    // Nothing was computed or composed.
    EXPECT_EQ(std::string(outputs.sharedBlockText, sizeof outputs.sharedBlockText),
              std::string(sizeof outputs.sharedBlockText, '\0'));
}

TEST_F(SectionPublication, FileModeWritesTheThreeValueFiles) {
    ASSERT_FALSE(ensureDriveFolder());
    state.writeToSharedMemory = false;
    state.levelL = 12.0;
    state.partialMode = 3;
    state.splitY = 12;
    state.splitX = 340;
    state.enhanceChroma = true;
    windowCell(state, kIntra, 7, 7) = 1e300;
    EXPECT_FALSE(publishWeights(state, outputs));
    EXPECT_EQ(readWholeFile("C:/config.val"), "3\n12\n340\n1\n");
    const WeightTable w = computeWeights(state);
    for (int m = 0; m < 2; ++m) {
        std::string expected;
        char line[kWeightTextCapacity];
        for (int k = 0; k < 64; ++k) {
            std::snprintf(line, sizeof line, "%1.2f\n", w[static_cast<std::size_t>(64 * m + k)]);
            expected += line;
        }
        EXPECT_EQ(readWholeFile(m == 0 ? "C:/intra.mat" : "C:/inter.mat"), expected);
    }
    EXPECT_NE(readWholeFile("C:/intra.mat").find("12.00\n"), std::string::npos);  // no width limit

    state.partialMode = 4;
    state.ringWidth = 16;
    EXPECT_FALSE(publishWeights(state, outputs));
    EXPECT_EQ(readWholeFile("C:/config.val"), "4\n16\n1\n");
    EXPECT_EQ(view[0], 'Z');  // the section is left alone in file mode
    EXPECT_EQ(runLog(), "Wrote Values\nWrote Values\n");
}

TEST_F(SectionPublication, FileModeWithoutDriveFolderLogsEachFileThenWroteValues) {
    // A plain file named "C:" means the folder cannot exist, even for root.
    std::ofstream("C:") << "not a folder";
    state.writeToSharedMemory = false;
    EXPECT_TRUE(publishWeights(state, outputs));  // refused, and said
    state.loggingEnabled = false;
    EXPECT_TRUE(publishWeights(state, outputs));  // refused, and said
    // No "Wrote Values": the decoder got nothing.
    EXPECT_EQ(runLog(),
              "Could not open file for writing\nCould not open file for writing\n"
              "Could not open file for writing\n");
}

// Things planted in a "C:" folder that others can write: a link to a file the operator may write,
// another user's file and a folder. None is written through; each is logged like a file that
// cannot be opened, and the publication goes on, but says no "Wrote Values".
TEST_F(SectionPublication, FileModeWritesNeitherThroughLinksNorIntoOthersFiles) {
    ASSERT_FALSE(ensureDriveFolder());
    std::ofstream("victim") << "keep me\n";
    ASSERT_EQ(::symlink("../victim", "C:/config.val"), 0);
    std::ofstream("C:/intra.mat") << "theirs\n";
    ASSERT_EQ(::chown("C:/intra.mat", 65534, 65534), 0);
    ASSERT_EQ(::mkdir("C:/inter.mat", 0755), 0);
    state.writeToSharedMemory = false;
    EXPECT_TRUE(publishWeights(state, outputs));  // refused, and said
    EXPECT_EQ(readWholeFile("victim"), "keep me\n");
    EXPECT_EQ(readWholeFile("C:/intra.mat"), "theirs\n");
    EXPECT_EQ(runLog(),
              "Could not open file for writing\nCould not open file for writing\n"
              "Could not open file for writing\n");
}

// Our own files are still rewritten.
TEST_F(SectionPublication, FileModeRewritesOurOwnFiles) {
    ASSERT_FALSE(ensureDriveFolder());
    std::ofstream("C:/config.val") << std::string(5000, 'x');
    state.writeToSharedMemory = false;
    EXPECT_FALSE(publishWeights(state, outputs));
    EXPECT_EQ(readWholeFile("C:/config.val"), "0\n0\n0\n0\n");
}

}  // namespace
}  // namespace kova
