/*
 * Exercises the start of a trial in an experiment run without a window or a player, by calling the
 * functions on plain state objects. A press of Proceed is first judged from the trial number,
 * subject ID and subject number, then an accepted one advances the run, which selects the video,
 * level, step size and layout, and last the clip is looked up and the timer armed. These steps
 * share one run record, one experiment state and one enhancement state, so a value left by one
 * step is input to the next. The later tests take single steps alone, from number parsing to the
 * layout steps, which are replayed on a small model of the region controls.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/commands/RegionFields.h"
#include "core/experiment/ExperimentState.h"
#include "core/experiment/TrialSequence.h"
#include "core/experiment/TrialTables.h"
#include "core/state/EnhancementState.h"

namespace kova {
namespace {

// What one trial looks like once its timer is armed. It is copied out because the next trial
// overwrites the same state objects.
struct TrialSeen {
    int32_t video;
    double level;
    int32_t stepSize;
    bool ringTrial;
    TrialLayout layout;
    int32_t firstTimerMs;
};

// Runs the trial start of every trial of a sequence as the trial flow does it.
std::vector<TrialSeen> runSequence(int subjectNo) {
    // These objects live through all the trials, so what carries over from trial to trial, such as
    // the position in the step size cycle, is tested too.
    EnhancementState state;
    ExperimentState experiment;
    TrialRun run;
    std::vector<TrialSeen> seen;
    for (int trial = 1; trial <= kTrialsPerRun; ++trial) {
        // The order matters: advanceTrial sets the trial number and sequence that prepareTrial
        // works from, prepareTrial sets the current video that lookUpClip needs, and it settles
        // ringTrial, on which the time returned by armTrial depends.
        ProceedCheck check = beginProceed(run, experiment.staircase, "P07", std::to_string(subjectNo));
        EXPECT_EQ(check.outcome, ProceedOutcome::proceed);
        EXPECT_EQ(advanceTrial(run, check, experiment, state), trial == 1);
        TrialLayout layout = prepareTrial(run, experiment, state);
        lookUpClip(experiment, run.currentVideo);
        int32_t firstTimerMs = armTrial(experiment);
        seen.push_back({run.currentVideo, state.levelL, experiment.staircase.stepSize, experiment.ringTrial, layout,
                        firstTimerMs});
    }
    // The run is now at its last trial number, so one more press with valid entries is neither
    // accepted nor refused but ignored.
    EXPECT_EQ(checkProceed(run.trialNumber, "P07", std::to_string(subjectNo)).outcome,
              ProceedOutcome::ignore);
    return seen;
}

// Expected values for one subject. The short lists repeat from trial 2 on: for subject 1, trial 2
// has level -20 and step size 3, trial 3 has 60 and 4, and trial 6 is back at -20 and 3. Trial 1
// is left out because it is the same for every case.
struct SequenceCase {
    int subjectNo;
    std::vector<double> levels;        // trials 2..17
    std::vector<int> ringTrials;       // trial numbers
    std::vector<int32_t> stepSizes;    // trials 2..5, repeating
};

class SequenceRun : public testing::TestWithParam<SequenceCase> {};

TEST_P(SequenceRun, StartLevelsRingTrialsAndStepSizes) {
    const SequenceCase& c = GetParam();
    std::vector<TrialSeen> seen = runSequence(c.subjectNo);
    // Stops the test here on a wrong count, since the loop below indexes up to seen[16].
    ASSERT_EQ(seen.size(), 17u);

    // The first trial does not depend on the subject number: same video, level 0, step size 2 and
    // a ring layout of its own, distinct from that of later ring trials.
    const TrialSeen& first = seen[0];
    EXPECT_EQ(first.video, 10);
    EXPECT_EQ(first.level, 0.0);
    EXPECT_EQ(first.stepSize, 2);
    EXPECT_TRUE(first.ringTrial);
    EXPECT_EQ(first.layout, TrialLayout::firstTrialRing);
    EXPECT_EQ(first.firstTimerMs, 2000);

    for (int trial = 2; trial <= 17; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        // Trial and subject numbers count from 1 and the tables from 0, hence the - 1; the
        // repeating lists start at trial 2, hence the - 2.
        const TrialSeen& t = seen[static_cast<std::size_t>(trial - 1)];
        EXPECT_EQ(t.video,
                  SequenceTable[static_cast<std::size_t>(c.subjectNo - 1)].videos[static_cast<std::size_t>(trial - 1)]);
        // Comparing doubles exactly works here because the levels are whole numbers, which a
        // double holds without rounding.
        EXPECT_EQ(t.level, c.levels[static_cast<std::size_t>(trial - 2) % 2]);
        bool ring = std::find(c.ringTrials.begin(), c.ringTrials.end(), trial) != c.ringTrials.end();
        EXPECT_EQ(t.ringTrial, ring);
        EXPECT_EQ(t.layout, ring ? TrialLayout::ring : TrialLayout::corner);
        EXPECT_EQ(t.firstTimerMs, ring ? 2000 : 120000);
        EXPECT_EQ(t.stepSize, c.stepSizes[static_cast<std::size_t>(trial - 2) % 4]);
    }
}

// Subjects 1 and 24 are the ends of the accepted range. Subjects 1 and 2 have opposite ring trials
// and opposite level orders, while 24 runs through the step sizes downwards, 3, 6, 5, 4, where the
// other two go upwards.
INSTANTIATE_TEST_SUITE_P(
    Sequences, SequenceRun,
    testing::Values(SequenceCase{1, {-20.0, 60.0}, {4, 5, 8, 9, 12, 13, 16, 17}, {3, 4, 5, 6}},
                    SequenceCase{2, {60.0, -20.0}, {2, 3, 6, 7, 10, 11, 14, 15}, {4, 5, 6, 3}},
                    SequenceCase{24, {60.0, -20.0}, {2, 3, 6, 7, 10, 11, 14, 15}, {3, 6, 5, 4}}));

TEST(TrialSetup, SecondTrialOfSequenceOneShowsTheLowActionClipFrom319) {
    EnhancementState state;
    ExperimentState experiment;
    TrialRun run;
    // Sets by hand what an accepted press would set, so beginRun has to be called here as well;
    // advanceTrial otherwise does that on the first press.
    run.sequenceIndex = 0;
    run.trialNumber = 1;
    beginRun(experiment, state);
    prepareTrial(run, experiment, state);
    lookUpClip(experiment, run.currentVideo);
    EXPECT_EQ(experiment.clipIndex, 0);
    EXPECT_EQ(experiment.contentType, 0);

    // Only the trial number moves on; the run is not begun again, and the values of trial 1 are
    // still in place to be replaced.
    run.trialNumber = 2;
    EXPECT_EQ(prepareTrial(run, experiment, state), TrialLayout::corner);
    lookUpClip(experiment, run.currentVideo);
    EXPECT_EQ(run.currentVideo, 21);
    EXPECT_EQ(experiment.clipIndex, 1);
    EXPECT_EQ(experiment.contentType, 3);
    EXPECT_EQ(experiment.seekSeconds, 319);
    EXPECT_EQ(state.levelL, -20.0);
    EXPECT_FALSE(experiment.ringTrial);
    EXPECT_EQ(run.stepCycleIndex, 1);
}

TEST(TrialSetup, UnknownVideoLeavesTheClipValues) {
    ExperimentState experiment;
    // Video 92 is in the last of the 17 rows, index 16. No row has 93, so the second lookup must
    // leave all three values as the first one set them.
    lookUpClip(experiment, 92);
    lookUpClip(experiment, 93);
    EXPECT_EQ(experiment.clipIndex, 16);
    EXPECT_EQ(experiment.contentType, 1);
    EXPECT_EQ(experiment.seekSeconds, 268);
}

TEST(TrialSetup, ArmingSetsPhaseLengthsAndTheRingSchedule) {
    ExperimentState experiment;
    experiment.ringTrial = true;
    experiment.ringLayoutNext = true;
    // A leftover time shows that arming starts the schedule afresh: the result is 2000, not 77000
    // + 2000.
    experiment.scheduledMs = 77000;
    EXPECT_EQ(armTrial(experiment), 2000);
    EXPECT_EQ(experiment.ringPhaseSeconds, 2);
    EXPECT_EQ(experiment.cornerPhaseSeconds, 1);
    EXPECT_FALSE(experiment.ringLayoutNext);
    EXPECT_EQ(experiment.lastPhaseMs, 2000);
    EXPECT_EQ(experiment.scheduledMs, 2000);

    // Arming the same state again as a corner trial gives the long first timer, with nothing kept
    // from the ring schedule.
    experiment.ringTrial = false;
    EXPECT_EQ(armTrial(experiment), 120000);
}

// Leading white space and one sign are skipped, then digits count up to the first other character,
// so "1 2" gives 1 and "- 4" gives 0. Text without digits gives 0, and values beyond 32 bits stop
// at the nearest limit. The lowest limit is written as -2147483647 - 1 because 2147483648 does not
// fit an int.
TEST(SubjectNumber, ParsesLikeAtoi) {
    struct Case {
        const char* text;
        int32_t value;
    } cases[] = {
        {"07", 7},   {"3abc", 3},   {"  12", 12},  {"\t\n+5", 5},         {"-3", -3},
        {"abc", 0},  {"", 0},       {"+", 0},      {"- 4", 0},            {"24 ", 24},
        {"1 2", 1},  {"0024", 24},  {"99999999999", 2147483647},  {"-99999999999", -2147483647 - 1},
    };
    // The quotes in the failure message make empty text and blanks visible.
    for (const Case& c : cases) EXPECT_EQ(parseSubjectNumber(c.text), c.value) << '"' << c.text << '"';
}

// The rows fix the precedence of the checks. An empty ID is reported before an empty number, and
// even after the last trial; a finished run is noticed before the number's range, so "99" at trial
// 17 is ignored, not refused. A single space passes as an ID. The sequence index is the parsed
// number less one: "07" gives 6.
TEST(ProceedChecks, RefusalsInOrderAndTheSequenceChosen) {
    struct Case {
        int32_t trialNumber;
        const char* id;
        const char* no;
        ProceedOutcome outcome;
        const char* message;
        int32_t sequenceIndex;
    } cases[] = {
        {0, "", "3", ProceedOutcome::refuse, kMissingSubjectIdMessage, 0},
        {0, "", "", ProceedOutcome::refuse, kMissingSubjectIdMessage, 0},
        {0, " ", "", ProceedOutcome::refuse, kMissingSubjectNoMessage, 0},
        {0, "P07", "07", ProceedOutcome::proceed, nullptr, 6},
        {5, "P07", "3abc", ProceedOutcome::proceed, nullptr, 2},
        {0, "P07", "1", ProceedOutcome::proceed, nullptr, 0},
        {0, "P07", "24", ProceedOutcome::proceed, nullptr, 23},
        {0, "P07", "0", ProceedOutcome::refuse, kSubjectNoRangeMessage, 0},
        {0, "P07", "25", ProceedOutcome::refuse, kSubjectNoRangeMessage, 0},
        {0, "P07", "-1", ProceedOutcome::refuse, kSubjectNoRangeMessage, 0},
        {3, "P07", "abc", ProceedOutcome::refuse, kSubjectNoRangeMessage, 0},
        {16, "P07", "3", ProceedOutcome::proceed, nullptr, 2},
        {17, "P07", "3", ProceedOutcome::ignore, nullptr, 0},
        {17, "P07", "99", ProceedOutcome::ignore, nullptr, 0},
        {17, "", "3", ProceedOutcome::refuse, kMissingSubjectIdMessage, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("id '") + c.id + "' no '" + c.no + "' trial " + std::to_string(c.trialNumber));
        ProceedCheck check = checkProceed(c.trialNumber, c.id, c.no);
        EXPECT_EQ(check.outcome, c.outcome);
        if (c.message) {
            EXPECT_STREQ(check.message.c_str(), c.message);
        }
        // The index means something only for an accepted press; the 0 in the other rows is a
        // filler and is not compared.
        if (c.outcome == ProceedOutcome::proceed) {
            EXPECT_EQ(check.sequenceIndex, c.sequenceIndex);
        }
    }
}

// Every press clears the reversal bookkeeping first, whatever the checks then decide.
TEST(Proceed, EveryPressClearsTheReversalBookkeeping) {
    struct Case {
        int32_t trialNumber;
        const char* id;
        const char* no;
        ProceedOutcome outcome;
    } cases[] = {
        {0, "", "3", ProceedOutcome::refuse},
        {0, "P07", "", ProceedOutcome::refuse},
        {0, "P07", "25", ProceedOutcome::refuse},
        {4, "P07", "3", ProceedOutcome::proceed},
        {17, "P07", "3", ProceedOutcome::ignore},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("id '") + c.id + "' no '" + c.no + "' trial " + std::to_string(c.trialNumber));
        Staircase staircase;
        // Values other than zero, so that a press that clears nothing would be noticed.
        staircase.reversalCount = 3;
        staircase.lastStepDirection = -1;
        staircase.levelAtLastReversal = 12;
        TrialRun run;
        run.trialNumber = c.trialNumber;
        EXPECT_EQ(beginProceed(run, staircase, c.id, c.no).outcome, c.outcome);
        EXPECT_EQ(staircase.reversalCount, 0);
        EXPECT_EQ(staircase.lastStepDirection, 0);
        EXPECT_EQ(staircase.levelAtLastReversal, 12);  // not part of the bookkeeping a press clears
        EXPECT_EQ(run.trialNumber, c.trialNumber);  // only an accepted press counts, in advanceTrial
    }
}

// The first accepted press begins the run; later ones count on and take the Subject No. as it is now.
TEST(Proceed, AcceptedPressesCountTrialsAndTakeTheSequence) {
    EnhancementState state;
    ExperimentState experiment;
    // Leftovers that beginning the run must reset: both the schedule and the level have to read 0
    // after the first press.
    experiment.scheduledMs = 5000;
    state.levelL = 7.0;
    TrialRun run;
    EXPECT_TRUE(advanceTrial(run, checkProceed(run.trialNumber, "P07", "3"), experiment, state));
    EXPECT_EQ(run.trialNumber, 1);
    EXPECT_EQ(run.sequenceIndex, 2);
    EXPECT_TRUE(experiment.ringTrial);
    EXPECT_EQ(state.levelL, 0.0);
    EXPECT_EQ(experiment.scheduledMs, 0);

    // Moves these two away from what beginning a run sets, so a second beginning would show as
    // true and 0.0. The sequence does change in mid-run: subject number "5" gives index 4.
    experiment.ringTrial = false;
    state.levelL = 7.0;
    EXPECT_FALSE(advanceTrial(run, checkProceed(run.trialNumber, "P07", "5"), experiment, state));
    EXPECT_EQ(run.trialNumber, 2);
    EXPECT_EQ(run.sequenceIndex, 4);
    EXPECT_FALSE(experiment.ringTrial);  // the run is begun once
    EXPECT_EQ(state.levelL, 7.0);
}

TEST(LayoutSteps, EachLayoutIsItsStepsInOrder) {
    using A = LayoutAction;
    struct Case {
        TrialLayout layout;
        std::vector<LayoutStep> steps;
    } cases[] = {
        {TrialLayout::firstTrialRing, {{A::selectRing}, {A::setRingWidth, "10"}}},
        {TrialLayout::ring, {{A::setRingWidth, "00"}, {A::selectRing}, {A::setRingWidth, "10"}}},
        {TrialLayout::corner,
         {{A::setSplitY, "100"},
          {A::selectCorner},
          {A::chooseCorner, {}, 2},
          {A::setSplitY, "0"},
          {A::setSplitX, "100"}}},
    };
    for (const Case& c : cases) {
        // Copied into a vector because std::span has no equality operator.
        const std::span<const LayoutStep> steps = layoutSteps(c.layout);
        EXPECT_EQ(std::vector<LayoutStep>(steps.begin(), steps.end()), c.steps);
    }
}

// The region controls of the control window as the layout steps set them: a text set raises the
// field's change event even when the text stays the same, and the region handler then reads all
// fields; radio buttons and the choice are set without events.
struct RegionControls {
    EnhancementState state;
    std::string y = "0", x = "0", width = "0";
    int corner = 0;
    bool ringOn = false;

    void apply(const LayoutStep& step) {
        switch (step.action) {
            case LayoutAction::setSplitY: return typed(y, step.text);
            case LayoutAction::setSplitX: return typed(x, step.text);
            case LayoutAction::setRingWidth: return typed(width, step.text);
            case LayoutAction::selectRing: ringOn = true; return;
            case LayoutAction::selectCorner: ringOn = false; return;
            case LayoutAction::chooseCorner: corner = step.corner; return;
        }
    }
    // Stores the text before the handler runs, because the handler reads all the fields and must
    // see the new one. The radio buttons follow its answer and stay as they are when it reports no
    // change.
    void typed(std::string& field, std::string_view text) {
        field = text;
        const RegionRadio radio = applyRegionFields(state, y, x, width, corner);
        if (radio != RegionRadio::unchanged) ringOn = radio == RegionRadio::ring;
    }
    void apply(TrialLayout layout) {
        for (const LayoutStep& step : layoutSteps(layout)) apply(step);
    }
};

// The layouts take effect through the region handler whatever the window showed before: the ring
// set-up ends in ring mode with width 10, the corner set-up in corner 2 ("Bottom Left") at x 100,
// y 0 (the "00" and "100" steps make sure a field changes, so the handler switches the mode).
TEST(LayoutSteps, RingAndCornerTakeEffectFromAnyEarlierLayout) {
    // Between them the orders start with each of the three layouts, switch in both directions and
    // repeat both ring and corner. In the repeated corner, x already holds "100" and y "0", so
    // only the detour of y through "100" changes a field.
    const std::vector<TrialLayout> orders[] = {
        {TrialLayout::firstTrialRing, TrialLayout::corner, TrialLayout::ring, TrialLayout::corner},
        {TrialLayout::ring, TrialLayout::ring, TrialLayout::corner, TrialLayout::corner, TrialLayout::ring},
        {TrialLayout::corner, TrialLayout::firstTrialRing},
    };
    for (const std::vector<TrialLayout>& order : orders) {
        // A new window for each order, kept across its layouts so that each one starts from what
        // the one before left.
        RegionControls window;
        for (TrialLayout layout : order) {
            SCOPED_TRACE(static_cast<int>(layout));
            window.apply(layout);
            if (layout == TrialLayout::corner) {
                EXPECT_EQ(window.state.partialMode, 2);
                EXPECT_EQ(window.state.splitX, 100);
                EXPECT_EQ(window.state.splitY, 0);
                EXPECT_FALSE(window.ringOn);
            } else {
                EXPECT_EQ(window.state.partialMode, kRingMode);
                EXPECT_EQ(window.state.ringWidth, 10);
                EXPECT_TRUE(window.ringOn);
            }
        }
    }
}

}  // namespace
}  // namespace kova
