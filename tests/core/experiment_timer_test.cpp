/*
 * Runs the trial timer without a real clock. armTrial gives the first interval, and each call of
 * trialTimerExpired returns what to do and, if the trial goes on, the next interval. The tests
 * follow that chain to its end and compare the times and actions with the ring schedule. The state
 * carried from one expiry to the next is in ExperimentState, so each chain must begin with
 * armTrial.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/state/EnhancementState.h"
#include "core/experiment/ExperimentState.h"
#include "core/experiment/TrialSequence.h"

namespace kova {
namespace {

struct Expiry {
    int64_t atMs;
    TrialTimerAction action;
};

// Drives the one-shot timer chain of a trial with a fake trial clock: each expiry fires when the
// clock reaches the armed time, and the handler reads the clock `lateMs` later.
std::vector<Expiry> runTimerChain(const TrialRun& run, ExperimentState& experiment, int64_t lateMs) {
    // The list is capped at 1000 expiries, so a timer that keeps rearming fails a check instead of
    // hanging the test.
    std::vector<Expiry> expiries;
    int64_t clock = 0;
    std::optional<int32_t> armed = armTrial(experiment);
    while (armed && expiries.size() < 1000) {
        // The handler sees the due time plus the delay. With 7 ms, the first expiry is handled at
        // 2007; to be due at 3000 the next interval must be 993, and it is handled at 3007.
        clock += *armed + lateMs;
        TrialTimerAction action = trialTimerExpired(run, experiment, clock);
        expiries.push_back({clock, action});
        armed = action.rearmMs;
    }
    return expiries;
}

// Trial 4 is neither the first nor the last, so the end of such a trial does not complete a run.
TrialRun testTrial(int32_t video) {
    TrialRun run;
    run.trialNumber = 4;
    run.currentVideo = video;
    return run;
}

// Only the end of trial 17, ring or still, completes the run.
TEST(TrialTimer, OnlyTheLastTrialsEndCompletesTheRun) {
    for (const bool ring : {true, false})
        for (const int32_t trial : {1, 16, 17}) {
            SCOPED_TRACE((ring ? "ring trial " : "still trial ") + std::to_string(trial));
            ExperimentState experiment;
            experiment.ringTrial = ring;
            TrialRun run = testTrial(51);
            run.trialNumber = trial;
            const std::vector<Expiry> expiries = runTimerChain(run, experiment, 0);
            ASSERT_FALSE(expiries.empty());
            for (std::size_t i = 0; i + 1 < expiries.size(); ++i) EXPECT_FALSE(expiries[i].action.runComplete);
            EXPECT_TRUE(expiries.back().action.stopPlayer);
            EXPECT_EQ(expiries.back().action.runComplete, trial == 17);
        }
}

TEST(TrialTimer, RingTrialSwitchesLayouts79TimesAndStopsAt120s) {
    ExperimentState experiment;
    experiment.ringTrial = true;
    std::vector<Expiry> expiries = runTimerChain(testTrial(51), experiment, 0);

    // 120 s hold 40 rounds of 3 s, each with a ring and a corner phase. The first ring phase needs
    // no switch, which leaves 79 switches and the stop.
    ASSERT_EQ(expiries.size(), 80u);
    // Ring 0-2 s, corner 2-3 s, ring 3-5 s, ...: corner starts at 2, 5, 8, ...; ring at 3, 6, ...
    for (std::size_t i = 0; i + 1 < expiries.size(); ++i) {
        SCOPED_TRACE("expiry " + std::to_string(i));
        const Expiry& e = expiries[i];
        bool corner = i % 2 == 0;
        // Expiry 3, for example, is 2000 + 1 * 3000 + 1000 = 6000 ms, a return to the ring.
        int64_t expected = 2000 + static_cast<int64_t>(i / 2) * 3000 + (corner ? 0 : 1000);
        EXPECT_EQ(e.atMs, expected);
        EXPECT_FALSE(e.action.stopPlayer);
        ASSERT_TRUE(e.action.layout);
        EXPECT_EQ(*e.action.layout, corner ? TrialLayout::corner : TrialLayout::ring);
    }
    EXPECT_EQ(expiries[78].atMs, 119000);  // the last corner phase: 119 to 120 s
    const Expiry& last = expiries.back();
    EXPECT_EQ(last.atMs, 120000);
    EXPECT_TRUE(last.action.stopPlayer);
    EXPECT_FALSE(last.action.layout);
    EXPECT_FALSE(last.action.rearmMs);
    // The schedule is back at zero once the trial has stopped.
    EXPECT_EQ(experiment.scheduledMs, 0);
}

TEST(TrialTimer, LateHandlersStayOnTheIdealTimeline) {
    // If delays added up, 40 ms at each of 80 expiries would put the end 3.2 s late; it may be
    // late by one delay only.
    for (int64_t lateMs : {1, 7, 40}) {
        SCOPED_TRACE("late by " + std::to_string(lateMs) + " ms");
        ExperimentState experiment;
        experiment.ringTrial = true;
        std::vector<Expiry> expiries = runTimerChain(testTrial(92), experiment, lateMs);
        ASSERT_EQ(expiries.size(), 80u);
        for (std::size_t i = 0; i + 1 < expiries.size(); ++i) {
            int64_t ideal = 2000 + static_cast<int64_t>(i / 2) * 3000 + (i % 2 == 0 ? 0 : 1000);
            EXPECT_EQ(expiries[i].atMs, ideal + lateMs) << "expiry " << i;
        }
        EXPECT_EQ(expiries.back().atMs, 120000 + lateMs);
        EXPECT_TRUE(expiries.back().action.stopPlayer);
    }
}

TEST(TrialTimer, AHandlerPastItsNextDueTimeArmsTheShortestInterval) {
    ExperimentState experiment;
    experiment.ringTrial = true;
    armTrial(experiment);
    TrialTimerAction action = trialTimerExpired(testTrial(21), experiment, 5000);  // next due at 3000
    ASSERT_TRUE(action.rearmMs);
    // The time left would be 3000 - 5000 = -2000 ms, which cannot be armed, so it becomes 1.
    EXPECT_EQ(*action.rearmMs, 1);
    // The schedule moves on by one phase and does not jump to the clock, so missed switches are
    // still made in order.
    EXPECT_EQ(experiment.scheduledMs, 3000);
}

TEST(TrialTimer, PlainTrialExpiresOnceAt120sAndStops) {
    ExperimentState experiment;
    experiment.ringTrial = false;
    std::vector<Expiry> expiries = runTimerChain(testTrial(21), experiment, 0);
    ASSERT_EQ(expiries.size(), 1u);
    EXPECT_EQ(expiries[0].atMs, 120000);
    EXPECT_TRUE(expiries[0].action.stopPlayer);
    EXPECT_FALSE(expiries[0].action.layout);
}

// The first phase ends at 2 s and nothing is armed after it: no stop, no layout switch.
TEST(TrialTimer, TrainingClipIsNeverStopped) {
    ExperimentState experiment;
    EnhancementState state;
    beginRun(experiment, state);
    TrialRun run = testTrial(10);
    run.trialNumber = 1;
    std::vector<Expiry> expiries = runTimerChain(run, experiment, 0);
    ASSERT_EQ(expiries.size(), 1u);
    EXPECT_EQ(expiries[0].atMs, 2000);
    EXPECT_FALSE(expiries[0].action.stopPlayer);
    EXPECT_FALSE(expiries[0].action.layout);
}

TEST(TrialTimer, ANewTrialRestartsTheChain) {
    ExperimentState experiment;
    experiment.ringTrial = true;
    armTrial(experiment);
    trialTimerExpired(testTrial(31), experiment, 2000);
    trialTimerExpired(testTrial(31), experiment, 3000);
    // The first trial was left in the middle of its schedule. A full chain of 80 shows that
    // armTrial drops what remained of it.
    EXPECT_EQ(runTimerChain(testTrial(32), experiment, 0).size(), 80u);
}

}  // namespace
}  // namespace kova
