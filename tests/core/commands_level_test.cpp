/*
 * Checks how the level L moves by coarse and fine steps, how an experiment's reversals shrink the
 * coarse step, and how L is split into display texts. coarseStep first stores the truncated level
 * in the Staircase, then handles a change of direction, and moves L last, so a reversal can
 * already change the size of the step that caused it. Fine steps work on the EnhancementState
 * alone.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/commands/LevelStepping.h"

namespace kova {
namespace {

using D = StepDirection;

// One row is a start level and a number of equal clicks. The step size matters to coarse rows
// alone, since fineStep takes no Staircase.
struct LevelCase {
    const char* name;
    double start;
    bool smoothed;
    int stepSize;
    bool coarse;
    D direction;
    int clicks;
    double expected;
};

class LevelLimits : public ::testing::TestWithParam<LevelCase> {};

// The state stays outside experiment mode, so the row's step size holds for all its clicks.
TEST_P(LevelLimits, StepsAndClamps) {
    const LevelCase& c = GetParam();
    EnhancementState s;
    s.levelL = c.start;
    s.smoothedMode = c.smoothed;
    Staircase staircase;
    staircase.stepSize = c.stepSize;
    for (int i = 0; i < c.clicks; ++i) {
        if (c.coarse)
            coarseStep(s, staircase, c.direction, 1);
        else
            fineStep(s, c.direction);
    }
    // Compared exactly, since a limit must land on its own value and not merely near it.
    EXPECT_EQ(s.levelL, c.expected) << c.name;
}

// The rows show that the ceiling is tested before a coarse step, not after it: 199 plus 3 gives
// 202, and the next click brings it back to 200. The floor acts on steps down, at 0 or, when
// smoothed, at -100, so an unsmoothed -5 goes up to -4 but down to 0. GoogleTest accepts only
// letters, digits and underscores in the generated names, and they must be unique.
INSTANTIATE_TEST_SUITE_P(
    Table, LevelLimits,
    ::testing::Values(LevelCase{"default_down_once", 1.0, false, 1, true, D::down, 1, 0.0},
                      LevelCase{"default_down_twice", 1.0, false, 1, true, D::down, 2, 0.0},
                      LevelCase{"smoothed_down_below_zero", 0.0, true, 1, true, D::down, 3, -3.0},
                      LevelCase{"smoothed_down_to_floor", 0.0, true, 1, true, D::down, 150, -100.0},
                      LevelCase{"smoothed_from_minus_99_5", -99.5, true, 1, true, D::down, 1, -100.0},
                      LevelCase{"negative_unsmoothed_up", -5.0, false, 1, true, D::up, 1, -4.0},
                      LevelCase{"negative_unsmoothed_down", -5.0, false, 1, true, D::down, 1, 0.0},
                      LevelCase{"ceiling_reached", 199.0, false, 1, true, D::up, 1, 200.0},
                      LevelCase{"ceiling_held", 199.0, false, 1, true, D::up, 2, 200.0},
                      LevelCase{"step3_passes_ceiling", 199.0, false, 3, true, D::up, 1, 202.0},
                      LevelCase{"step3_then_clamped", 199.0, false, 3, true, D::up, 2, 200.0},
                      LevelCase{"loaded_250_coarse_up", 250.0, false, 1, true, D::up, 1, 200.0},
                      // A fine step up never lowers L: above 40 it leaves L as it is.
                      LevelCase{"fine_from_100", 100.0, false, 1, false, D::up, 1, 100.0},
                      LevelCase{"fine_from_60_smoothed", 60.0, true, 1, false, D::up, 3, 60.0},
                      LevelCase{"fine_from_40_05", 40.05, false, 1, false, D::up, 1, 40.05},
                      LevelCase{"fine_from_40", 40.0, false, 1, false, D::up, 1, 40.0},
                      LevelCase{"fine_from_60_down", 60.0, true, 1, false, D::down, 1, 59.9},
                      LevelCase{"fine_from_39_95", 39.95, false, 1, false, D::up, 1, 40.0},
                      LevelCase{"fine_from_39_9", 39.9, false, 1, false, D::up, 1, 40.0},
                      LevelCase{"fine_from_0_05_down", 0.05, false, 1, false, D::down, 1, 0.0},
                      LevelCase{"fine_smoothed_floor", -99.95, true, 1, false, D::down, 1, -100.0},
                      LevelCase{"eleven_fine_downs_from_1", 1.0, false, 1, false, D::down, 11, 0.0}),
    [](const auto& info) { return std::string(info.param.name); });

// L starts at 1, and 0.1 has no exact binary form, so ten steps down leave a tiny remainder above
// zero. The eleventh would pass below zero and is clamped to exactly 0.
TEST(LevelStepping, FineStepsAccumulateErrorUntilTheFloorClamps) {
    EnhancementState s;
    for (int i = 0; i < 10; ++i) fineStep(s, D::down);
    EXPECT_NE(s.levelL, 0.0);  // not snapped to tenths
    EXPECT_LT(std::fabs(s.levelL), 1e-15);
    fineStep(s, D::down);
    EXPECT_EQ(s.levelL, 0.0);
}

TEST(LevelStepping, FineUpSumBelowCeilingIsKeptUnsnapped) {
    EnhancementState s;
    s.levelL = 1.0;
    fineStep(s, D::up);
    EXPECT_EQ(s.levelL, 1.0 + 0.1);
}

// The stored level is the one before the step, cut toward zero: 3.9 gives 3 and -3.9 gives -3.
// Plain C++ leaves the conversion of NaN or an out-of-range double to an integer undefined, so the
// minimum is pinned here as the result for both.
TEST(LevelStepping, CoarseStepTakesTruncatedLevelFirst) {
    const struct {
        double level;
        int32_t expected;
    } cases[] = {{3.9, 3}, {-3.9, -3}, {0.5, 0}, {199.0, 199},
                 {1e300, std::numeric_limits<int32_t>::min()},
                 {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<int32_t>::min()}};
    for (const auto& c : cases) {
        EnhancementState s;
        s.smoothedMode = true;
        s.levelL = c.level;
        Staircase staircase;
        coarseStep(s, staircase, D::up, 1);
        EXPECT_EQ(staircase.levelAtStep, c.expected) << c.level;
    }
}

// Up then down would be a reversal in an experiment. Here the direction stays 0, so there is
// nothing to compare the second step with.
TEST(LevelStepping, OutsideExperimentModeNoDirectionIsKept) {
    EnhancementState s;
    Staircase staircase;
    coarseStep(s, staircase, D::up, 1);
    EXPECT_FALSE(coarseStep(s, staircase, D::down, 1));
    EXPECT_EQ(staircase.lastStepDirection, 0);
    EXPECT_EQ(staircase.reversalCount, 0);
    EXPECT_EQ(staircase.stepSize, 1);
}

TEST(LevelStepping, ExperimentReversalsChangeStepSizeBeforeTheStep) {
    EnhancementState s;
    s.experimentMode = true;
    s.levelL = 10.0;
    Staircase st;
    st.stepSize = 4;
    // The first step has no earlier direction to differ from, so it cannot be a reversal.
    EXPECT_FALSE(coarseStep(s, st, D::up, 3));  // 14
    EXPECT_EQ(st.lastStepDirection, +1);
    EXPECT_FALSE(coarseStep(s, st, D::up, 3));  // 18
    EXPECT_TRUE(coarseStep(s, st, D::down, 3));  // first reversal: step size unchanged
    EXPECT_EQ(st.reversalCount, 1);
    EXPECT_EQ(st.stepSize, 4);
    // The level turned at is the one held before the step down, 18, not the 14 it leads to.
    EXPECT_EQ(st.levelAtLastReversal, 18);
    EXPECT_EQ(s.levelL, 14.0);
    EXPECT_EQ(st.lastStepDirection, -1);
    // Halving comes before the move, so L goes from 14 to 16 rather than back to 18.
    EXPECT_TRUE(coarseStep(s, st, D::up, 3));  // second reversal: size 2 already for this step
    EXPECT_EQ(st.reversalCount, 2);
    EXPECT_EQ(st.stepSize, 2);
    EXPECT_EQ(st.levelAtLastReversal, 14);
    EXPECT_EQ(s.levelL, 16.0);
}

// From the third reversal on, the size drops to 1 if the two latest turning levels lie within two
// steps of each other. With size 2 and the last turn at 10, that is 6 to 14. Clip 0 never shrinks
// it here, even at 12.
TEST(LevelStepping, ThirdReversalRuleDependsOnDistanceAndClip) {
    const struct {
        int levelAtStep, lastReversal, clip;
        int32_t expectedStep;
    } cases[] = {
        {14, 10, 5, 1},   // upper bound 10 + 2*2 inclusive
        {6, 10, 5, 1},    // lower bound inclusive
        {15, 10, 5, 2},   // beyond two steps
        {5, 10, 5, 2},
        {12, 10, 0, 2},   // training clip keeps the size
    };
    for (const auto& c : cases) {
        Staircase s;
        s.reversalCount = 2;
        s.stepSize = 2;
        s.levelAtStep = c.levelAtStep;
        s.levelAtLastReversal = c.lastReversal;
        // Called directly, so the count and both levels can be set without stepping there.
        s.applyReversal(c.clip);
        EXPECT_EQ(s.reversalCount, 3);
        EXPECT_EQ(s.stepSize, c.expectedStep) << c.levelAtStep << " clip " << c.clip;
        // The turning level is recorded even when the size stays as it was.
        EXPECT_EQ(s.levelAtLastReversal, c.levelAtStep);
    }
}

// Twice the largest step, or the lowest level minus it, does not fit in 32 bits, so the bounds
// need wider arithmetic. The two levels are equal, a distance of 0, so the size must still become
// 1.
TEST(LevelStepping, ReversalRuleSurvivesExtremeLevels) {
    Staircase s;
    s.reversalCount = 5;
    s.stepSize = std::numeric_limits<int32_t>::max();
    s.levelAtStep = std::numeric_limits<int32_t>::min();
    s.levelAtLastReversal = std::numeric_limits<int32_t>::min();
    s.applyReversal(1);
    EXPECT_EQ(s.stepSize, 1);
}

// The sign follows the level before rounding, so -0.04 keeps its minus beside 0 and 0. Rounding to
// one decimal comes before the split, so 39.96 carries into 40 and 0.
TEST(LevelStepping, DisplayTexts) {
    const struct {
        double level;
        const char *sign, *integer, *fraction;
    } cases[] = {{-12.3, "-", "12", "3"}, {200.0, "+", "200", "0"}, {0.0, "", "0", "0"},
                 {1.0, "+", "1", "0"},     {-0.04, "-", "0", "0"},   {39.96, "+", "40", "0"}};
    for (const auto& c : cases) {
        const LevelDisplayText t = levelDisplayText(c.level);
        EXPECT_EQ(t.sign, c.sign) << c.level;
        EXPECT_EQ(t.integer, c.integer) << c.level;
        EXPECT_EQ(t.fraction, c.fraction) << c.level;
    }
}

TEST(LevelStepping, DisplayOfLoadedOddValuesDoesNotOverflow) {
    const LevelDisplayText huge = levelDisplayText(-1e300);
    EXPECT_EQ(huge.sign, "-");
    EXPECT_EQ(huge.integer.size(), 301u);
    EXPECT_EQ(huge.fraction, "0");
    // NaN is neither above nor below zero, so it gets no sign.
    const LevelDisplayText nan = levelDisplayText(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(nan.sign, "");
    EXPECT_EQ(nan.integer, nan.fraction);  // no point: the whole text for both
}

}  // namespace
}  // namespace kova
