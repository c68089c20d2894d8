/*
 * Checks that shifting, restoring, redefining, clearing and matching enhancement patterns change
 * just the intended cells and flags. Apart from the plain grid shift, the tests start from
 * prepareStartupState, run commands and compare with matrices copied beforehand. The first shift
 * saves the window and sets backupValid; restoreWindow writes that copy back, blanks the margin
 * and clears the flag, while redefineWindow keeps the shifted window and drops the copy.
 * changeBoth decides whether a command reaches both matrices or only the edited one.
 */
#include <gtest/gtest.h>

#include <functional>

#include "core/commands/PatternCommands.h"
#include "core/startup/Startup.h"

namespace kova {
namespace {

using S = ShiftDirection;

EnhancementMatrix defaultMatrix() {
    EnhancementState s;
    prepareStartupState(s);
    return s.matrices[kIntra];
}

// A pattern unlike the default one, so that matrices can be told apart.
void fillDistinct(EnhancementMatrix& g, double base) {
    // Fills the margin as well as the window. No two cells are equal: base 10 gives 10 at (0, 0),
    // 11 at (0, 1) and 10 + kGridSize at (1, 0).
    for (int a = 0; a < kGridSize; ++a)
        for (int b = 0; b < kGridSize; ++b) g.at(a, b) = base + a * kGridSize + b;
}

bool marginIsUnchanged(const EnhancementMatrix& g) {
    for (int a = 0; a < kGridSize; ++a)
        for (int b = 0; b < kGridSize; ++b)
            if (EnhancementMatrix::isMargin(a, b) && g.at(a, b) != CellCode::unchanged) return false;
    return true;
}

TEST(ShiftMatrix, MovesWholeGridAndFillsTheEdgeLeft) {
    const struct {
        S direction;
        int da, db;  // new (a, b) takes old (a + da, b + db)
    } cases[] = {{S::up, 0, 1}, {S::down, 0, -1}, {S::left, 1, 0}, {S::right, -1, 0}};
    for (const auto& c : cases) {
        EnhancementState s;
        fillDistinct(s.matrices[kIntra], 10.0);
        const EnhancementMatrix before = s.matrices[kIntra];
        shiftMatrix(s, kIntra, c.direction);
        for (int a = 0; a < kGridSize; ++a)
            for (int b = 0; b < kGridSize; ++b) {
                // For up, cell (2, 3) must hold the old (2, 4); at b = kGridSize - 1 the source
                // lies outside the grid, so unchanged is expected.
                const int fromA = a + c.da, fromB = b + c.db;
                const bool inside = fromA >= 0 && fromA < kGridSize && fromB >= 0 && fromB < kGridSize;
                const double expected = inside ? before.at(fromA, fromB) : CellCode::unchanged;
                ASSERT_EQ(s.matrices[kIntra].at(a, b), expected) << static_cast<int>(c.direction) << " " << a << "," << b;
            }
    }
}

TEST(ShiftPattern, EightOutAndBackRestoresNineLosesTheTopRow) {
    // After eight ups the window's row v = 0 lies in the outermost margin row and can still come
    // back. The ninth pushes it off the grid, and the downs bring unchanged into its place; row v
    // = 1 is then outermost and survives.
    for (int n : {8, 9}) {
        EnhancementState s;
        prepareStartupState(s);
        for (int i = 0; i < n; ++i) shiftPattern(s, S::up);
        for (int i = 0; i < n; ++i) shiftPattern(s, S::down);
        const EnhancementMatrix expected = defaultMatrix();
        for (int u = 0; u < kWindowSize; ++u)
            for (int v = 0; v < kWindowSize; ++v) {
                const double want = (n == 9 && v == 0) ? CellCode::unchanged : expected.window(u, v);
                EXPECT_EQ(s.matrices[kIntra].window(u, v), want) << n << " " << u << "," << v;
            }
        if (n == 8) {
            EXPECT_EQ(s.matrices[kIntra].cells, expected.cells);
        } else {
            EXPECT_NE(expected.window(3, 0), CellCode::unchanged);  // the lost row really held L cells
        }
    }
}

TEST(ShiftPattern, RestoreAfterThreeRightsThenSecondRestoreChangesNothing) {
    EnhancementState s;
    prepareStartupState(s);
    const EnhancementMatrix original = s.matrices[kIntra];
    for (int i = 0; i < 3; ++i) shiftPattern(s, S::right);
    EXPECT_TRUE(s.backupValid[kIntra]);
    EXPECT_NE(s.matrices[kIntra].cells, original.cells);
    // Only the first of the three shifts saved the window; had each saved again, this would bring
    // back a pattern already moved by two columns.
    restoreWindow(s);
    EXPECT_FALSE(s.backupValid[kIntra]);
    EXPECT_EQ(s.matrices[kIntra].cells, original.cells);
    EXPECT_TRUE(marginIsUnchanged(s.matrices[kIntra]));
    // Marks the window once the copy is used up: a second restore that still wrote it back would
    // overwrite this 7.
    s.matrices[kIntra].window(0, 0) = 7.0;
    restoreWindow(s);
    EXPECT_EQ(s.matrices[kIntra].window(0, 0), 7.0);
}

TEST(ShiftPattern, RestoreOfAMovedOutPatternClearsTheMargin) {
    EnhancementState s;
    prepareStartupState(s);
    const EnhancementMatrix original = s.matrices[kIntra];
    for (int i = 0; i < 5; ++i) shiftPattern(s, S::left);
    EXPECT_FALSE(marginIsUnchanged(s.matrices[kIntra]));
    restoreWindow(s);
    EXPECT_EQ(s.matrices[kIntra].cells, original.cells);
}

TEST(ShiftPattern, RedefineKeepsTheShiftedWindowAndTakesANewCopyNextShift) {
    EnhancementState s;
    prepareStartupState(s);
    shiftPattern(s, S::left);
    shiftPattern(s, S::left);
    // Taken before redefining because it is the expected window twice: right after redefineWindow,
    // and after the final restore, which must not return to the startup pattern.
    const EnhancementMatrix shifted = s.matrices[kIntra];
    redefineWindow(s);
    EXPECT_FALSE(s.backupValid[kIntra]);
    EXPECT_FALSE(s.backupValid[kInter]);
    for (int u = 0; u < kWindowSize; ++u)
        for (int v = 0; v < kWindowSize; ++v) EXPECT_EQ(s.matrices[kIntra].window(u, v), shifted.window(u, v));
    EXPECT_TRUE(marginIsUnchanged(s.matrices[kIntra]));  // the cells moved out are gone
    // Moving back right no longer brings the lost column back.
    shiftPattern(s, S::right);
    shiftPattern(s, S::right);
    EXPECT_NE(s.matrices[kIntra].cells, defaultMatrix().cells);
    // The next shift saved the redefined window, so a restore returns it.
    restoreWindow(s);
    for (int u = 0; u < kWindowSize; ++u)
        for (int v = 0; v < kWindowSize; ++v) EXPECT_EQ(s.matrices[kIntra].window(u, v), shifted.window(u, v));
}

TEST(ShiftPattern, ChangeBothMovesEachMatrixItsOwnCells) {
    EnhancementState s;
    prepareStartupState(s);
    fillDistinct(s.matrices[kInter], 100.0);
    const EnhancementMatrix intraBefore = s.matrices[kIntra];
    const EnhancementMatrix interBefore = s.matrices[kInter];
    shiftPattern(s, S::down);
    EXPECT_TRUE(s.backupValid[kIntra]);
    EXPECT_TRUE(s.backupValid[kInter]);
    EXPECT_EQ(s.matrices[kIntra].at(10, 12), intraBefore.at(10, 11));
    EXPECT_EQ(s.matrices[kInter].at(10, 12), interBefore.at(10, 11));
    EXPECT_EQ(s.windowBackup[kInter][2][3], interBefore.window(2, 3));
    restoreWindow(s);
    // Only the window is compared: fillDistinct also wrote into the margin, and the restore blanks
    // those cells instead of bringing them back.
    for (int u = 0; u < kWindowSize; ++u)
        for (int v = 0; v < kWindowSize; ++v) EXPECT_EQ(s.matrices[kInter].window(u, v), interBefore.window(u, v));
    EXPECT_TRUE(marginIsUnchanged(s.matrices[kInter]));
}

TEST(ShiftPattern, WithoutChangeBothTheOtherMatrixAndItsCopyStay) {
    EnhancementState s;
    prepareStartupState(s);
    s.changeBoth = false;
    s.editTarget = kInter;
    // The flag of this copy is false, so a marker value is needed to show whether shifting the
    // other matrix wrote into it.
    s.windowBackup[kIntra][1][1] = 42.0;
    const EnhancementMatrix intraBefore = s.matrices[kIntra];
    shiftPattern(s, S::up);
    shiftPattern(s, S::right);  // a diagonal is two single shifts
    EXPECT_EQ(s.matrices[kIntra].cells, intraBefore.cells);
    EXPECT_FALSE(s.backupValid[kIntra]);
    EXPECT_EQ(s.windowBackup[kIntra][1][1], 42.0);
    EXPECT_TRUE(s.backupValid[kInter]);
    // The shift right gives (4, 0) the cell at (3, 0), which the shift up had filled from (3, 1).
    // intraBefore can stand for the inter matrix because both start with equal cells.
    EXPECT_EQ(s.matrices[kInter].window(4, 0), intraBefore.window(3, 1));  // one up, one right
    restoreWindow(s);
    EXPECT_EQ(s.matrices[kInter].cells, intraBefore.cells);
}

TEST(PatternCommands, ClearSetsAllCellsAndDropsCopies) {
    for (bool both : {true, false}) {
        EnhancementState s;
        prepareStartupState(s);
        // Must come before changeBoth is set: this shift makes both flags true, so the inter flag
        // can be seen to survive when only one matrix is cleared.
        shiftPattern(s, S::up);
        s.changeBoth = both;
        const EnhancementMatrix interBefore = s.matrices[kInter];
        clearMatrix(s);
        for (double c : s.matrices[kIntra].cells) ASSERT_EQ(c, CellCode::unchanged);
        EXPECT_FALSE(s.backupValid[kIntra]);
        EXPECT_EQ(s.backupValid[kInter], !both);
        if (both)
            for (double c : s.matrices[kInter].cells) ASSERT_EQ(c, CellCode::unchanged);
        else
            EXPECT_EQ(s.matrices[kInter].cells, interBefore.cells);
    }
}

TEST(PatternCommands, MatchCopiesCellsAndTheFlagButNotTheSavedWindow) {
    for (bool editedFlag : {true, false}) {
        EnhancementState s;
        prepareStartupState(s);
        s.changeBoth = false;
        fillDistinct(s.matrices[kIntra], 5.0);
        // The two flags start opposite, so in both rounds a copied flag differs from one left
        // alone.
        s.backupValid[kIntra] = editedFlag;
        s.backupValid[kInter] = !editedFlag;
        s.windowBackup[kIntra][0][0] = 11.0;
        s.windowBackup[kInter][0][0] = 22.0;
        matchMatrices(s);
        EXPECT_EQ(s.matrices[kInter].cells, s.matrices[kIntra].cells);
        EXPECT_EQ(s.backupValid[kInter], editedFlag);
        EXPECT_EQ(s.backupValid[kIntra], editedFlag);
        EXPECT_EQ(s.windowBackup[kInter][0][0], 22.0);
    }
}

}  // namespace
}  // namespace kova
