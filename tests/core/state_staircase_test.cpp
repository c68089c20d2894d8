// One definition of the staircase for everyone who counts it: the level stepping of the control
// window, the live progress view and the offline analysis of the results file must agree on every
// case of one table (which steps are coarse, how many reversals, the step size left).

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "analysis/StaircaseSummary.h"
#include "core/commands/LevelStepping.h"
#include "core/state/Staircase.h"
#include "core/experiment/TrialProgress.h"
#include "core/experiment/TrialTables.h"

namespace kova {
namespace {

enum class Press { coarseUp, coarseDown, fineUp, fineDown };

struct StaircaseCase {
    const char* what;
    int32_t video;  // 10 is the training clip, whose staircase never drops to step size 1
    double start;
    int32_t stepSize;
    std::vector<Press> presses;
    int32_t reversals;
    int32_t finalStepSize;
};

constexpr Press CU = Press::coarseUp, CD = Press::coarseDown, FU = Press::fineUp, FD = Press::fineDown;

const std::vector<StaircaseCase> kCases = {
    {"fine turns are no reversals", 21, 0.0, 2, {CU, CU, CD, FU, FU, FD}, 1, 2},
    {"fine steps only", 21, 0.0, 3, {FU, FU, FD, FU, FD}, 0, 3},
    {"fine steps between coarse steps of one direction", 21, 10.0, 3, {CU, FD, FD, FD, CU, FU, CU}, 0, 3},
    {"second reversal sets step size 2", 21, -20.0, 3, {CU, CU, CD, CU}, 2, 2},
    {"third reversal near the last one sets 1", 21, -20.0, 4, {CU, CU, CD, CU, CD, CU}, 4, 1},
    {"training clip keeps step size 2", 10, 0.0, 2, {CU, CU, CD, CU, CD, CU, CD}, 5, 2},
    {"a fine turn before a coarse turn", 22, 60.0, 5, {CD, CD, FU, FU, CU, FD, CD}, 2, 2},
    {"clamped at the floor and back", 31, -97.0, 3, {CD, CD, CD, CU, CD}, 2, 2},
    {"clamped at the ceiling", 32, 196.0, 3, {CU, CU, CU, CD, CU}, 2, 2},
    {"a fine step above 40 drops to 40", 41, 60.0, 6, {CU, FU, CU, CD}, 1, 6},
};

// The level as the results file carries it: "%lf", six decimals.
double asRecorded(double level) {
    char text[64];
    std::snprintf(text, sizeof text, "%lf", level);
    return std::strtod(text, nullptr);
}

TEST(StaircaseDefinition, ToolLiveViewAndAnalysisCountAlike) {
    for (const StaircaseCase& c : kCases) {
        SCOPED_TRACE(c.what);
        const ClipRow* clip = findClip(c.video);
        ASSERT_NE(clip, nullptr);

        // The tool: the control window's level steps in experiment mode, smoothed as every trial is.
        EnhancementState state;
        state.experimentMode = true;
        state.smoothedMode = true;
        state.levelL = c.start;
        Staircase staircase;
        staircase.stepSize = c.stepSize;
        TrialProgress progress;
        progress.startTrial({2, c.video, clip->contentType, false, c.start, c.stepSize});
        std::vector<ResultsRecord> records{{2, c.video, 0, asRecorded(c.start), false, clip->contentType, 1}};
        std::vector<RecordStep> expectedKinds{RecordStep::start};
        int timeMs = 0;
        for (Press press : c.presses) {
            switch (press) {
                case Press::coarseUp: coarseStep(state, staircase, StepDirection::up, clip->clipIndex); break;
                case Press::coarseDown: coarseStep(state, staircase, StepDirection::down, clip->clipIndex); break;
                case Press::fineUp: fineStep(state, StepDirection::up); break;
                case Press::fineDown: fineStep(state, StepDirection::down); break;
            }
            timeMs += 1500;
            progress.recordStep(timeMs, state.levelL, staircase);
            records.push_back({2, c.video, timeMs, asRecorded(state.levelL), false, clip->contentType, 0});
            expectedKinds.push_back(press == CU   ? RecordStep::coarseUp
                                    : press == CD ? RecordStep::coarseDown
                                    : press == FU ? RecordStep::fineUp
                                                  : RecordStep::fineDown);
        }
        EXPECT_EQ(staircase.reversalCount, c.reversals);
        EXPECT_EQ(staircase.stepSize, c.finalStepSize);
        EXPECT_EQ(progress.reversalCount(), c.reversals);
        EXPECT_EQ(progress.reversals().size(), static_cast<std::size_t>(c.reversals));

        // The analysis, from the records alone, with and without the run's tables.
        for (int sequence : {0, 1}) {
            SCOPED_TRACE("sequence " + std::to_string(sequence));
            const TrialStaircase trial = summariseTrial(records, sequence);
            EXPECT_EQ(trial.reversals.size(), static_cast<std::size_t>(c.reversals));
            ASSERT_EQ(trial.kinds.size(), expectedKinds.size());
            for (std::size_t i = 0; i < expectedKinds.size(); ++i)
                EXPECT_EQ(recordStepName(trial.kinds[i]), std::string(recordStepName(expectedKinds[i]))) << "record " << i;
            for (std::size_t k = 0; k < trial.reversals.size() && k < progress.reversals().size(); ++k) {
                EXPECT_EQ(trial.reversals[k].timeMs, progress.reversals()[k].ms);
                EXPECT_NEAR(trial.reversals[k].level, progress.reversals()[k].level, 1e-6);
            }
        }
    }
}

// Records after the trial's end stay in the trial's records but not in its summary.
TEST(StaircaseDefinition, RecordsAfterTheTrialEndAreKeptButNotCounted) {
    const std::vector<ResultsRecord> records = {
        {2, 21, 0, -20.0, false, 3, 1},      {2, 21, 1000, -17.0, false, 3, 2},
        {2, 21, 2000, -14.0, false, 3, 3},   {2, 21, 119999, -17.0, false, 3, 4},
        {2, 21, 120000, -14.0, false, 3, 5}, {2, 21, 120001, -16.0, false, 3, 6},
        {2, 21, 150000, -14.0, false, 3, 7},
    };
    const TrialStaircase trial = summariseTrial(records, 0);
    EXPECT_EQ(trial.records.size(), 7u);
    EXPECT_EQ(trial.inTrial, (std::vector<bool>{true, true, true, true, true, false, false}));
    EXPECT_EQ(trial.inTrialRecords, 5u);
    EXPECT_EQ(trial.steps, 4);
    EXPECT_EQ(trial.finalLevel, -14.0);
    EXPECT_EQ(trial.reversals.size(), 2u);  // the turns at 120001 and 150000 ms do not count

    // The training clip has no time limit: all its records count.
    std::vector<ResultsRecord> training = records;
    for (ResultsRecord& record : training) record.video = 10, record.trial = 1, record.contentType = 0;
    EXPECT_EQ(summariseTrial(training, 0).inTrialRecords, 7u);

    // The live view likewise leaves late steps out of the trial and says the trial is over.
    TrialProgress progress;
    progress.startTrial({2, 21, 3, false, -20.0, 3});
    Staircase staircase;
    staircase.stepSize = 3;
    progress.recordStep(120000, -17.0, staircase);
    staircase.reversalCount = 1;
    progress.recordStep(120001, -20.0, staircase);
    EXPECT_EQ(progress.samples().size(), 2u);
    EXPECT_EQ(progress.reversalCount(), 0);
    EXPECT_EQ(progress.lateSteps(), 1);
    const std::vector<std::string> during = progressLines(progress, 120000);
    const std::vector<std::string> after = progressLines(progress, 120001);
    EXPECT_EQ(during.size(), 7u);
    ASSERT_EQ(after.size(), 10u);
    EXPECT_EQ(after[7], "Trial over: further steps");
    EXPECT_EQ(after[8], "are not part of it");
    EXPECT_EQ(after[9], "Steps after the end 1");
}

}  // namespace
}  // namespace kova
