/*
 * Checks how matrix cells become the 128 published weights. A cell's code and the state's switches
 * give one weight through cellWeight, and computeWeights places it through CoefficientOrder, with
 * the intra matrix in positions 0 to 63 and the inter matrix in 64 to 127. The order and the rules
 * for one cell are tested alone first, then whole tables are compared position by position.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "core/state/EnhancementState.h"
#include "core/publish/Weights.h"
#include "tests/support/TestFiles.h"
#include "core/startup/Startup.h"

namespace kova {
namespace {

// The table is indexed by 8 * u + v and gives a position. Each bit of u and v adds a fixed amount:
// 4, 1 and 2 for u's bits 1, 2 and 4, and 32, 8 and 16 for v's. Cell (3, 3) thus lands at 4 + 1 +
// 32 + 8 = 45.
TEST(CoefficientOrder, IsTheDecoderPermutation) {
    const int expected[64] = {0, 32, 8,  40, 16, 48, 24, 56, 4, 36, 12, 44, 20, 52, 28, 60,
                              1, 33, 9,  41, 17, 49, 25, 57, 5, 37, 13, 45, 21, 53, 29, 61,
                              2, 34, 10, 42, 18, 50, 26, 58, 6, 38, 14, 46, 22, 54, 30, 62,
                              3, 35, 11, 43, 19, 51, 27, 59, 7, 39, 15, 47, 23, 55, 31, 63};
    EXPECT_TRUE(std::equal(CoefficientOrder.begin(), CoefficientOrder.end(), expected));
    // 64 different values mean that no two cells share a position, so no weight overwrites
    // another.
    EXPECT_EQ(std::set<int>(CoefficientOrder.begin(), CoefficientOrder.end()).size(), 64u);
    // Position 1 holds cell (2, 0), position 4 cell (1, 0), position 8 cell (0, 2).
    EXPECT_EQ(CoefficientOrder[8 * 2 + 0], 1);
    EXPECT_EQ(CoefficientOrder[8 * 1 + 0], 4);
    EXPECT_EQ(CoefficientOrder[8 * 0 + 2], 8);
}

// A code from 5 up carries a set value, code minus 5. Plain, that value is the weight: 7.5 gives
// 2.5. Smoothed, the expected weights follow 1 + value * L, held at 0 from below: with L = -2,
// code 5.25 gives 1 - 0.5 = 0.5, and code 6 gives -1, published as 0. Codes 2 and 3 give the size
// of L, and that times k.
TEST(CellWeight, FollowsTheCodeRules) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double levelL, factorK;
        bool zeroUnmodified, smoothed;
        double code;
        int u, v;
        double expected;
    };
    const Case cases[] = {
        // Worked values with the defaults.
        {1.0, 1.5, false, false, 1.0, 3, 3, 1.0},
        {1.0, 1.5, false, false, 2.0, 3, 3, 1.0},
        {1.0, 1.5, false, false, 3.0, 3, 3, 1.5},
        {1.0, 1.5, false, false, 7.5, 3, 3, 2.5},
        // Smoothed with a negative level.
        {-2.0, 1.5, false, true, 2.0, 3, 3, 2.0},
        {-2.0, 1.5, false, true, 3.0, 3, 3, 3.0},
        {-2.0, 1.5, false, true, 5.25, 3, 3, 0.5},
        {-2.0, 1.5, false, true, 6.0, 3, 3, 0.0},
        {2.0, 1.5, false, true, 7.5, 3, 3, 6.0},
        // L and LA never go negative; a set value does only what its rule says.
        {-3.0, 2.0, false, false, 2.0, 0, 0, 3.0},
        {-3.0, 2.0, false, false, 3.0, 0, 0, 6.0},
        {-3.0, 2.0, false, false, 9.0, 0, 0, 4.0},
        // Set value 0: 0 plain, exactly 1 smoothed for any L.
        {37.0, 1.5, false, false, 5.0, 3, 3, 0.0},
        {37.0, 1.5, false, true, 5.0, 3, 3, 1.0},
        {-200.0, 1.5, false, true, 5.0, 3, 3, 1.0},
        // Unmodified cells under "Make Unmodified Coefficients Zero".
        {1.0, 1.5, true, false, 1.0, 3, 3, 0.0},
        {1.0, 1.5, true, false, 1.0, 2, 0, 1.0},
        {1.0, 1.5, true, false, 1.0, 2, 1, 0.0},
        // Codes matching no rule publish as unchanged, whatever the switches.
        {12.0, 1.5, false, false, 2.0000001, 3, 3, 1.0},
        {12.0, 1.5, true, true, 2.0000001, 3, 3, 1.0},
        {12.0, 1.5, true, false, 0.0, 3, 3, 1.0},
        {12.0, 1.5, false, false, 4.0, 3, 3, 1.0},
        {12.0, 1.5, false, false, 4.999, 3, 3, 1.0},
        {12.0, 1.5, false, false, -6.0, 3, 3, 1.0},
        {12.0, 1.5, false, false, nan, 3, 3, 1.0},
    };
    for (const Case& c : cases) {
        EnhancementState s;
        s.levelL = c.levelL;
        s.factorK = c.factorK;
        s.zeroUnmodified = c.zeroUnmodified;
        s.smoothedMode = c.smoothed;
        // Compared exactly, without a tolerance: the neighbour 2.0000001 must not count as code 2.
        EXPECT_EQ(cellWeight(s, c.code, c.u, c.v), c.expected)
            << "L=" << c.levelL << " k=" << c.factorK << " zero=" << c.zeroUnmodified
            << " smoothed=" << c.smoothed << " code=" << c.code << " at (" << c.u << ", " << c.v << ")";
    }
}

TEST(ComputeWeights, PlacesEveryCellAtItsCoefficientPosition) {
    EnhancementState s;
    // Each cell's set value is 100 * m + 8 * u + v, different for all 128 cells, so a weight tells
    // which cell it came from. Cell (1, 0) of matrix 1 holds 108 and must appear at 64 + 4 = 68.
    for (int m = 0; m < 2; ++m)
        for (int u = 0; u < 8; ++u)
            for (int v = 0; v < 8; ++v) windowCell(s, m, u, v) = CellCode::setBase + 100 * m + 8 * u + v;
    const WeightTable w = computeWeights(s);
    for (int m = 0; m < 2; ++m)
        for (int k = 0; k < 64; ++k)
            EXPECT_EQ(w[static_cast<std::size_t>(64 * m + CoefficientOrder[static_cast<std::size_t>(k)])],
                      100 * m + k);
}

TEST(ComputeWeights, ZeroUnmodifiedKeepsOnlyTheMaskInBothHalves) {
    EnhancementState s;
    for (auto& matrix : s.matrices) matrix.cells.fill(CellCode::unchanged);
    s.zeroUnmodified = true;
    const WeightTable w = computeWeights(s);
    // The positions of the cells with u + v <= 2, in the order (0, 0), (0, 1), (0, 2), (1, 0), (1,
    // 1), (2, 0).
    const std::set<int> ones = {0, 32, 8, 4, 36, 1};
    for (int p = 0; p < 128; ++p)
        EXPECT_EQ(w[static_cast<std::size_t>(p)], ones.count(p % 64) ? 1.0 : 0.0) << "position " << p;
}

TEST(ComputeWeights, HalvesAreIndependent) {
    EnhancementState s;
    prepareStartupState(s);
    const WeightTable before = computeWeights(s);
    // Both new codes are set values, 20 - 5 = 15 and 9 - 5 = 4, and are written straight into the
    // inter matrix, so nothing in the first half may move.
    windowCell(s, kInter, 3, 3) = 20.0;  // LA in the default pattern
    windowCell(s, kInter, 7, 7) = 9.0;   // 1 in the default pattern
    const WeightTable after = computeWeights(s);
    // 64 skips the intra half; cell (3, 3) is at 64 + 45 = 109.
    const std::size_t changedA = 64 + static_cast<std::size_t>(CoefficientOrder[8 * 3 + 3]);
    const std::size_t changedB = 64 + static_cast<std::size_t>(CoefficientOrder[8 * 7 + 7]);
    for (std::size_t p = 0; p < 128; ++p) {
        if (p == changedA || p == changedB) continue;
        EXPECT_EQ(after[p], before[p]) << "position " << p;
    }
    EXPECT_EQ(before[changedA], 1.5);
    EXPECT_EQ(after[changedA], 15.0);
    EXPECT_EQ(changedB, 127u);
    EXPECT_EQ(after[changedB], 4.0);
}

}  // namespace
}  // namespace kova
