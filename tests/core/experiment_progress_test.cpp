/*
 * Checks how the progress of a trial turns into text lines, a countdown, a plotted curve and the
 * axes around it. A TrialProgress is fed first by startTrial, which begins the curve with the
 * trial's starting level at 0 ms, and then by recordStep, which adds a level at a later time
 * together with the staircase's own state. The reading functions take that object and a time in
 * milliseconds since the trial began, so the tests need no clock. Expected values are written out
 * by hand.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/experiment/TrialProgress.h"

namespace kova {
namespace {

// Trial 2 with video 21, no ring and a starting level of -20.0; several tests below count on these
// values.
TrialStartInfo trialTwo() { return {2, 21, 3, false, -20.0, 3}; }

// Sets just the two staircase fields the progress display reports; the others keep their defaults.
Staircase staircaseAt(int32_t stepSize, int32_t reversalCount) {
    Staircase staircase;
    staircase.stepSize = stepSize;
    staircase.reversalCount = reversalCount;
    return staircase;
}

TEST(TrialProgress, LinesBeforeAndDuringATrial) {
    TrialProgress progress;
    EXPECT_EQ(progressLines(progress, 0), std::vector<std::string>{"No trial yet"});
    progress.recordStep(10, 5.0, staircaseAt(3, 0));  // a step before the first trial is not plotted
    EXPECT_TRUE(progress.samples().empty());

    progress.startTrial(trialTwo());
    // 1500 ms into 120 s leaves 118.5 s, shown as 119 because a begun second still counts.
    EXPECT_EQ(progressLines(progress, 1500),
              (std::vector<std::string>{"Trial 2 of 17", "Video 21 low_action", "plain", "Time left 119 s", "L -20.0",
                                        "Step 3", "Reversals 0"}));
    // Video 10 has no time limit, so even after 500 s the line shows a dash and not a zero.
    progress.startTrial({1, 10, 0, true, 0.0, 2});
    const std::vector<std::string> training = progressLines(progress, 500000);
    EXPECT_EQ(training[1], "Video 10 training");
    EXPECT_EQ(training[2], "ring");
    EXPECT_EQ(training[3], "Time left \u2014");
}

TEST(TrialProgress, SecondsLeftCountDownFrom120AndStopAtZero) {
    struct Case {
        int32_t video;
        int64_t ms;
        std::optional<int32_t> left;
    };
    // Seconds are rounded up: at 119001 ms 0.999 s remain and 1 is shown, so 0 appears only once
    // the full 120 s are over. Untimed video 10 gives no value, which differs from 0.
    for (const Case& c : std::vector<Case>{{21, 0, 120},
                                           {21, 1, 120},
                                           {21, 999, 120},
                                           {21, 1000, 119},
                                           {21, 119001, 1},
                                           {21, 120000, 0},
                                           {21, 500000, 0},
                                           {92, 60000, 60},
                                           {10, 0, std::nullopt},
                                           {10, 130000, std::nullopt}})
        EXPECT_EQ(secondsLeft(c.video, c.ms), c.left) << c.video << " at " << c.ms;
}

// Up, up, down, up: the turns at the top (after the second step) and at the bottom are marked at
// the level held before the turning step; a new trial forgets them.
TEST(TrialProgress, RecordsSamplesAndMarksReversals) {
    TrialProgress progress;
    progress.startTrial(trialTwo());
    progress.recordStep(1000, -17.0, staircaseAt(3, 0));
    progress.recordStep(2000, -14.0, staircaseAt(3, 0));
    progress.recordStep(3000, -17.0, staircaseAt(3, 1));
    progress.recordStep(4000, -15.0, staircaseAt(2, 2));
    // Four steps plus the sample made by startTrial.
    ASSERT_EQ(progress.samples().size(), 5u);
    EXPECT_EQ(progress.samples().front().ms, 0);
    EXPECT_EQ(progress.samples().front().level, -20.0);
    EXPECT_EQ(progress.samples().back().level, -15.0);
    ASSERT_EQ(progress.reversals().size(), 2u);
    // A mark takes its time from the turning step, 3000 ms, but its level from the sample before
    // it, -14.0.
    EXPECT_EQ(progress.reversals()[0].ms, 3000);
    EXPECT_EQ(progress.reversals()[0].level, -14.0);
    EXPECT_EQ(progress.reversals()[1].level, -17.0);
    EXPECT_EQ(progress.reversalCount(), 2);
    EXPECT_EQ(progress.stepSize(), 2);
    EXPECT_EQ(progressLines(progress, 4000)[4], "L -15.0");

    progress.startTrial({3, 22, 3, false, 60.0, 4});
    ASSERT_EQ(progress.samples().size(), 1u);
    EXPECT_EQ(progress.samples()[0].level, 60.0);
    EXPECT_TRUE(progress.reversals().empty());
    EXPECT_EQ(progress.reversalCount(), 0);
}

// A subject stepping for hours does not grow the plot without bound; the first and the latest
// samples and the time order survive the thinning.
TEST(TrialProgress, MemoryIsBounded) {
    TrialProgress progress;
    progress.startTrial(trialTwo());
    const int steps = 100000;
    // The level alternates from the start at -20.0, so each step after the first is a turn and
    // step i comes with i - 1 reversals.
    for (int i = 1; i <= steps; ++i) progress.recordStep(i, (i % 2) ? -17.0 : -20.0, staircaseAt(3, i - 1));
    EXPECT_LE(progress.samples().size(), TrialProgress::kMaxSamples);
    EXPECT_LE(progress.reversals().size(), TrialProgress::kMaxSamples);
    // Thinning must not discard too much either: over half the allowed samples remain.
    EXPECT_GT(progress.samples().size(), TrialProgress::kMaxSamples / 2);
    EXPECT_EQ(progress.samples().front().ms, 0);
    EXPECT_EQ(progress.samples().back().ms, steps);
    EXPECT_EQ(progress.reversals().back().ms, steps);
    for (std::size_t i = 1; i < progress.samples().size(); ++i)
        EXPECT_LT(progress.samples()[i - 1].ms, progress.samples()[i].ms);
    // The count comes from the staircase, so it stays 99999 although far fewer marks are kept.
    EXPECT_EQ(progress.reversalCount(), steps - 1);
}

// A timed trial spans 120 s from its start; an untimed one spans the largest of 60 s, the current
// time and its last step. Levels 2 to 20 get a margin of 2 on both sides, giving 0 to 22, where
// zero lies on the edge and gets no line. Levels 60 to 63 are too narrow, so 10 units are laid
// around their middle, 61.5, and land on the whole numbers 56 and 66.
TEST(PlotAxes, TimeSpansTheTrialAndLevelsSpanAtLeastTen) {
    struct Case {
        const char* what;
        TrialStartInfo trial;
        std::vector<ProgressSample> steps;  // after the start sample
        int64_t nowMs;
        PlotAxes axes;
    } cases[] = {
        {"plain trial at its start", trialTwo(), {}, 500, {120000.0, -25.0, -15.0, false}},
        {"wide steps keep their span", trialTwo(), {{1000, -10.0}, {2000, 3.5}}, 3000, {120000.0, -22.0, 6.0, true}},
        {"a narrow span is centred", {4, 92, 1, true, 60.0, 3}, {{800, 63.0}}, 900, {120000.0, 56.0, 66.0, false}},
        {"no zero line at the edge", {2, 21, 3, false, 2.0, 3}, {{100, 20.0}}, 200, {120000.0, 0.0, 22.0, false}},
        {"training: at least 60 s", {1, 10, 0, true, 0.0, 2}, {{30000, 2.0}}, 40000, {60000.0, -4.0, 6.0, true}},
        {"training: up to now", {1, 10, 0, true, 0.0, 2}, {{70000, 2.0}}, 95000, {95000.0, -4.0, 6.0, true}},
        {"training: up to its last step", {1, 10, 0, true, 0.0, 2}, {{90000, 2.0}}, 80000, {90000.0, -4.0, 6.0, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TrialProgress progress;
        progress.startTrial(c.trial);
        for (const ProgressSample& step : c.steps) progress.recordStep(step.ms, step.level, staircaseAt(c.trial.stepSize, 0));
        const PlotAxes axes = plotAxes(progress, c.nowMs);
        EXPECT_EQ(axes.spanMs, c.axes.spanMs);
        // Exact comparison of doubles works here because the expected limits are whole numbers.
        EXPECT_EQ(axes.low, c.axes.low);
        EXPECT_EQ(axes.high, c.axes.high);
        EXPECT_EQ(axes.zeroLine, c.axes.zeroLine);
    }
}

}  // namespace
}  // namespace kova
