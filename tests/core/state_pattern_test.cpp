/*
 * Checks the editor's state before the first edit and the functions that change its matrices.
 * Start-up sets the defaults and puts the default pattern into both matrices; startUp also makes
 * the "C:" folder and the section when asked. Later edits go to the matrix chosen by editTarget,
 * and to the other one too while changeBoth is on, which the tests show by filling both with a
 * known value first. Coordinates come in two kinds: window cells from 0 to 7, and grid cells,
 * which lie 8 further on in both directions.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "core/state/DefaultPattern.h"
#include "core/state/EnhancementState.h"
#include "tests/support/TestFiles.h"
#include "core/publish/SharedSection.h"
#include "core/startup/Startup.h"

namespace kova {
namespace {

// The default pattern by screen row v (top to bottom), columns u left to right.
const char* const kDefaultPattern[8][8] = {
    {"1", "1", "1", "L", "L", "L", "1", "1"},  {"1", "1", "L", "L", "LA", "L", "1", "1"},
    {"1", "L", "L", "L", "LA", "L", "1", "1"}, {"L", "L", "L", "LA", "L", "1", "1", "1"},
    {"L", "L", "L", "L", "1", "1", "1", "1"},  {"L", "L", "L", "1", "1", "1", "1", "1"},
    {"1", "1", "1", "1", "1", "1", "1", "1"},  {"1", "1", "1", "1", "1", "1", "1", "1"},
};

// Any symbol other than "L" and "LA" counts as unchanged, which is how the "1" entries are read.
double codeOf(const std::string& symbol) {
    return symbol == "L" ? CellCode::level : symbol == "LA" ? CellCode::levelFactor : CellCode::unchanged;
}

// Checks the whole grid, not only the window, so a pattern written at the wrong offset fails on
// the margin. The table is indexed by row first, [v][u], while window() takes u first.
void expectDefaultPattern(const EnhancementMatrix& matrix) {
    for (int v = 0; v < 8; ++v)
        for (int u = 0; u < 8; ++u)
            EXPECT_EQ(matrix.window(u, v), codeOf(kDefaultPattern[v][u])) << "cell u=" << u << " v=" << v;
    int margin = 0;
    for (int a = 0; a < kGridSize; ++a)
        for (int b = 0; b < kGridSize; ++b)
            if (EnhancementMatrix::isMargin(a, b)) {
                ++margin;
                EXPECT_EQ(matrix.at(a, b), 1.0) << "margin cell " << a << "," << b;
            }
    // The grid's 24 * 24 = 576 cells less the window's 64. Without this count, an isMargin() that
    // returned false everywhere would skip the margin checks unnoticed.
    EXPECT_EQ(margin, 512);
}

// Fills the margin too, so a stray write anywhere in the grid can be seen.
void fillMatrix(EnhancementMatrix& matrix, double code) {
    for (double& cell : matrix.cells) cell = code;
}

TEST(StartupState, DefaultsThenPatternOnBothMatrices) {
    EnhancementState s;
    PublicationOutputs out;
    // Values start-up must overwrite.
    s.levelL = 9;
    // Set off so that the test sees start-up turn it on again, and sees the pattern reach both
    // matrices whatever this was before.
    s.changeBoth = false;
    s.loggingEnabled = false;
    s.writeToSharedMemory = false;
    s.backupValid[kIntra] = s.backupValid[kInter] = true;
    prepareStartupState(s);

    EXPECT_EQ(s.levelL, 1.0);
    EXPECT_EQ(s.factorK, 1.5);
    EXPECT_TRUE(s.symbolicDisplay);
    EXPECT_FALSE(s.zeroUnmodified);
    EXPECT_TRUE(s.changeBoth);
    EXPECT_FALSE(s.enhanceChroma);
    EXPECT_EQ(s.partialMode, 0);
    EXPECT_EQ(s.splitY, 0);
    EXPECT_EQ(s.splitX, 0);
    EXPECT_EQ(s.ringWidth, 0);
    EXPECT_TRUE(s.loggingEnabled);
    EXPECT_FALSE(s.smoothedMode);
    EXPECT_FALSE(s.controlsReady);
    EXPECT_TRUE(s.writeToSharedMemory);
    EXPECT_EQ(s.editTarget, kIntra);
    // A backup belongs to the window it was taken from, so start-up leaves neither flag set once
    // the pattern has replaced both windows.
    EXPECT_FALSE(s.backupValid[kIntra]);
    EXPECT_FALSE(s.backupValid[kInter]);
    EXPECT_EQ(out.sectionHandle, nullptr);
    expectDefaultPattern(s.matrices[kIntra]);
    expectDefaultPattern(s.matrices[kInter]);
}

// The whole start-up before the window: the "C:" folder in the working directory, the section
// (empty: nothing is published), the start-up state and the mode; each part can be left out.
TEST(StartUp, FolderSectionStateAndModeAsAsked) {
    struct Case {
        bool makeDriveFolder, openSection, experimentMode;
    } cases[] = {{true, true, false}, {true, true, true}, {false, true, false}, {true, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.makeDriveFolder) + std::to_string(c.openSection) + std::to_string(c.experimentMode));
        // Declared inside the loop, so every case gets an empty folder and an unused section name;
        // a folder or section left by the case before would hide one that was not made.
        test::TemporaryWorkDir workDir("startup");
        test::PrivateSectionName name("startup");
        StartupOptions options;
        options.sectionName = name.str();
        options.experimentMode = c.experimentMode;
        options.makeDriveFolder = c.makeDriveFolder;
        options.openSection = c.openSection;
        EnhancementState s;
        PublicationOutputs out;
        s.levelL = 9;
        startUp(s, out, options);

        // "C:" is a relative path here and is looked up in the temporary working directory, so
        // this must run while workDir is alive.
        EXPECT_EQ(std::filesystem::is_directory("C:"), c.makeDriveFolder);
        EXPECT_EQ(s.experimentMode, c.experimentMode);
        EXPECT_EQ(s.levelL, 1.0);
        EXPECT_EQ(s.editTarget, kIntra);
        expectDefaultPattern(s.matrices[kIntra]);
        expectDefaultPattern(s.matrices[kInter]);
        // Checked in both directions: asked for, the section must be there, and left out, there
        // must be no handle. It is an ASSERT because the lines below use the handle.
        ASSERT_EQ(out.sectionHandle != nullptr, c.openSection);
        if (!c.openSection) continue;
        EXPECT_EQ(out.sectionHandle->name(), name.str());
        const test::SectionView view(name.str());
        ASSERT_NE(view.data(), nullptr);
        // The length is given because a string built from the pointer alone would end at the first
        // zero byte and miss anything written after it.
        EXPECT_EQ(std::string(view.data(), kSectionSize), std::string(kSectionSize, '\0'));
    }
}

// Swapping u and v would go unnoticed on a symmetric pattern. Here (4, 1) is row 1, column 4,
// "LA", while (1, 4) is row 4, column 1, "L".
TEST(StartupState, PatternIsNotSymmetric) {
    EnhancementState s;
    prepareStartupState(s);
    EXPECT_EQ(windowCell(s, kIntra, 4, 1), CellCode::levelFactor);
    EXPECT_EQ(windowCell(s, kIntra, 1, 4), CellCode::level);
}

TEST(WriteEditedCell, MirrorsIntoTheOtherMatrixOnlyWhileChangeBothIsOn) {
    struct Case {
        int editTarget;
        bool changeBoth;
        bool otherWritten;
    };
    for (const Case c : {Case{kIntra, true, true}, Case{kIntra, false, false}, Case{kInter, true, true},
                         Case{kInter, false, false}}) {
        SCOPED_TRACE(::testing::Message() << "editTarget " << c.editTarget << " changeBoth " << c.changeBoth);
        EnhancementState s;
        fillMatrix(s.matrices[kIntra], 1.0);
        fillMatrix(s.matrices[kInter], 1.0);
        s.editTarget = c.editTarget;
        s.changeBoth = c.changeBoth;
        // Takes grid coordinates, not window ones: 9 - 8 = 1 and 12 - 8 = 4.
        writeEditedCell(s, 9, 12, 17.0);
        EXPECT_EQ(s.matrices[static_cast<std::size_t>(c.editTarget)].at(9, 12), 17.0);
        // 1.0 is the value both matrices were filled with, so it shows that the other one was left
        // alone.
        EXPECT_EQ(s.matrices[static_cast<std::size_t>(otherMatrix(c.editTarget))].at(9, 12),
                  c.otherWritten ? 17.0 : 1.0);
        // Grid cell (9, 12) is window cell (1, 4), element 24 * 9 + 12.
        EXPECT_EQ(windowCell(s, c.editTarget, 1, 4), 17.0);
        EXPECT_EQ(s.matrices[static_cast<std::size_t>(c.editTarget)].cells[24 * 9 + 12], 17.0);
    }
}

TEST(DefaultPattern, WithoutChangeBothTouchesOnlyTheEditedMatrix) {
    EnhancementState s;
    fillMatrix(s.matrices[kIntra], 7.0);
    fillMatrix(s.matrices[kInter], 7.0);
    // Both flags start set, so a flag that drops and one that stays can be told apart.
    s.backupValid[kIntra] = s.backupValid[kInter] = true;
    s.windowBackup[kInter][2][3] = 4.5;
    s.changeBoth = false;
    s.editTarget = kInter;
    applyDefaultPattern(s);

    expectDefaultPattern(s.matrices[kInter]);
    for (double cell : s.matrices[kIntra].cells) ASSERT_EQ(cell, 7.0);
    EXPECT_FALSE(s.backupValid[kInter]);
    EXPECT_TRUE(s.backupValid[kIntra]);
    EXPECT_EQ(s.windowBackup[kInter][2][3], 4.5);  // only the flag drops
}

TEST(DefaultPattern, WithChangeBothDropsBothBackups) {
    EnhancementState s;
    s.backupValid[kIntra] = s.backupValid[kInter] = true;
    s.changeBoth = true;
    s.editTarget = kIntra;
    applyDefaultPattern(s);
    // The edited matrix is intra, so the pattern can be in this one only because changeBoth
    // carried it over.
    expectDefaultPattern(s.matrices[kInter]);
    EXPECT_FALSE(s.backupValid[kIntra]);
    EXPECT_FALSE(s.backupValid[kInter]);
}

// The cells with u + v <= 2 form a triangle of 3 + 2 + 1 = 6. The single checks after the loop pin
// its edge: (2, 0) is inside, (2, 1) is not.
TEST(LowFrequencyMask, HoldsExactlyTheSixTopLeftCells) {
    int count = 0;
    for (int u = 0; u < 8; ++u)
        for (int v = 0; v < 8; ++v) {
            EXPECT_EQ(lowFrequencyMask(u, v), u + v <= 2) << "u=" << u << " v=" << v;
            count += lowFrequencyMask(u, v) ? 1 : 0;
        }
    EXPECT_EQ(count, 6);
    EXPECT_FALSE(lowFrequencyMask(2, 1));
    EXPECT_FALSE(lowFrequencyMask(1, 2));
    EXPECT_TRUE(lowFrequencyMask(0, 2));
    EXPECT_TRUE(lowFrequencyMask(2, 0));
}

}  // namespace
}  // namespace kova
