// Per-trial staircase summary and its CSV: reversals, the last-four threshold, the inferred start
// step size and the rows a spreadsheet reads.

#include "analysis/ResultsFile.h"
#include "analysis/StaircaseSummary.h"
#include "analysis/StaircaseTables.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kova {
namespace {

std::vector<ResultsRecord> trialWithLevels(const std::vector<double>& levels, int trial = 2) {
    std::vector<ResultsRecord> records;
    int timeMs = 5;
    for (double level : levels) {
        records.push_back({trial, 21, timeMs, level, false, 3, 0});
        timeMs += 3000;
    }
    return records;
}

// Up three coarse steps of 3, a turn, a clamped step that changes nothing, turns with step 2 and 1,
// then fine and coarse steps mixed.
const std::vector<double> kStaircase = {-20, -17, -14, -11, -14, -14, -12, -10, -12, -11, -11.1, -12.1, -11.1};

TEST(StaircaseSummary, CountsReversalsAtTheLevelTurnedAt) {
    TrialStaircase trial = summariseTrial(trialWithLevels(kStaircase));

    EXPECT_EQ(trial.trial, 2);
    EXPECT_EQ(trial.video, 21);
    EXPECT_DOUBLE_EQ(trial.startLevel, -20.0);
    EXPECT_DOUBLE_EQ(trial.finalLevel, -11.1);
    EXPECT_EQ(trial.steps, 12);
    std::vector<double> levels;
    std::vector<std::size_t> steps;
    for (const StaircaseReversal& reversal : trial.reversals) {
        levels.push_back(reversal.level);
        steps.push_back(reversal.recordIndex);
    }
    // The fine step down from -11 is no turn; the coarse step after it is, at the level it left.
    EXPECT_EQ(levels, (std::vector<double>{-11, -14, -10, -12, -11.1, -12.1}));
    EXPECT_EQ(steps, (std::vector<std::size_t>{4, 6, 8, 9, 11, 12}));
    EXPECT_EQ(trial.reversals[0].timeMs, 5 + 4 * 3000);  // when the reversing step was made
    ASSERT_TRUE(trial.threshold.has_value());
    EXPECT_NEAR(*trial.threshold, (-10 - 12 - 11.1 - 12.1) / 4, 1e-9);
    EXPECT_EQ(trial.startStepSize, 3);
}

TEST(StaircaseSummary, ThresholdNeedsFourReversals) {
    struct Case {
        std::vector<double> levels;
        std::size_t reversals;
        bool hasThreshold;
        double threshold;
    };
    const Case cases[] = {
        {{60}, 0, false, 0},
        {{60, 55, 50, 55, 50, 55}, 3, false, 0},
        {{60, 55, 50, 55, 50, 55, 53}, 4, true, (50 + 55 + 50 + 55) / 4.0},
        {{0, 2, 4, 2, 2, 2, 4, 6, 4, 6, 4}, 5, true, (2 + 6 + 4 + 6) / 4.0},
    };
    for (const Case& c : cases) {
        TrialStaircase trial = summariseTrial(trialWithLevels(c.levels));
        EXPECT_EQ(trial.reversals.size(), c.reversals);
        EXPECT_EQ(trial.threshold.has_value(), c.hasThreshold);
        if (c.hasThreshold && trial.threshold) {
            EXPECT_DOUBLE_EQ(*trial.threshold, c.threshold);
        }
    }
}

TEST(StaircaseSummary, StartStepSizeComesFromTheFirstCoarseStep) {
    struct Case {
        std::vector<double> levels;
        std::optional<int> step;
    };
    const Case cases[] = {
        {{-20, -14}, 6},
        {{60, 57, 54}, 3},
        {{-20, -19.9, -16.9}, 3},         // a fine step first
        {{0, 0, 2}, 2},                    // a step that changed nothing first
        {{60}, std::nullopt},              // no step at all
        {{60, 60.1, 60.2}, std::nullopt},  // fine steps only
        {{199.5, 200}, std::nullopt},      // cut short at the upper limit, below 1
        {{201.5, 200}, std::nullopt},      // cut short, not a whole number
        {{0, 1e300}, std::nullopt},        // not a step of the level control
    };
    for (const Case& c : cases) {
        EXPECT_EQ(summariseTrial(trialWithLevels(c.levels)).startStepSize, c.step) << c.levels.size();
    }
}

TEST(StaircaseSummary, GroupsAFileByTrialAndWritesOneCsvRowEach) {
    ResultsRead read = parseResultsText(
        "sID=P07\nsequence=1\n"
        "n=1,v=10,t=2,l=0.000000,ring=yes,video_type=training\n"
        "n=1,v=10,t=3120,l=2.000000,ring=yes,video_type=training\n"
        "n=2,v=21,t=4,l=-20.000000,ring=no,video_type=low_action\n"
        "n=2,v=21,t=2400,l=-17.000000,ring=no,video_type=low_action\n"
        "n=2,v=21,t=4800,l=-14.000000,ring=no,video_type=low_action\n"
        "n=2,v=21,t=7000,l=-17.000000,ring=no,video_type=low_action\n"
        "n=2,v=21,t=9000,l=-15.000000,ring=no,video_type=low_action\n"
        "n=2,v=21,t=9900,l=-17.000000,ring=no,video_type=low_action\n"
        "n=2,v=21,t=12500,l=-16.900000,ring=no,video_type=low_action\n"
        "n=4,v=32,t=3,l=60.000000,ring=yes,video_type=hi_action\n");
    ASSERT_TRUE(read.ok()) << read.error->text();
    std::vector<TrialStaircase> trials = summariseStaircases(read.file);

    ASSERT_EQ(trials.size(), 3u);
    EXPECT_EQ(trials[0].trial, 1);
    EXPECT_EQ(trials[1].trial, 2);
    EXPECT_EQ(trials[1].records.size(), 7u);
    EXPECT_EQ(trials[2].trial, 4);
    EXPECT_EQ(trials[1].directions, (std::vector<int>{0, +1, +1, -1, +1, -1, +1}));
    EXPECT_EQ(staircaseCsv({summariseSubject(read.file)}),
              "subject,sequence,trial,video,content_type,ring,start_level,final_level,steps,reversals,threshold_last4,"
              "threshold_abs_last4,duration_s,ended,flags\n"
              "P07,1,1,10,training,yes,0,2,1,0,,,,,incomplete_run\n"
              "P07,1,2,21,low_action,no,-20,-16.9,6,3,,,,,incomplete_run\n"
              "P07,1,4,32,hi_action,yes,60,60,0,0,,,,,clip_order;incomplete_run\n");
}

// Levels carry the file's six decimals and no more; trailing zeros say nothing.
TEST(StaircaseSummary, LevelsPrintWithThePrecisionTheyCarry) {
    EXPECT_EQ(formatLevel(-20.0), "-20");
    EXPECT_EQ(formatLevel(3.9), "3.9");
    EXPECT_EQ(formatLevel(14.1), "14.1");
    EXPECT_EQ(formatLevel(14.1 - 14.0), "0.1");  // a difference of two levels
    EXPECT_EQ(formatLevel(-11.275), "-11.275");
    EXPECT_EQ(formatLevel(0.0000015), "0.000002");
    EXPECT_EQ(formatLevel(1.4e-16), "0");
    EXPECT_EQ(formatLevel(-1e-9), "0");
    EXPECT_EQ(formatLevel(1234567.5), "1234567.5");  // no thousands separators
    EXPECT_EQ(formatLevel(1e300).substr(0, 4), "1000");
    EXPECT_EQ(formatLevel(1e300).size(), 301u);
    EXPECT_EQ(formatNumber(-15.7525, 8), "-15.7525");
    EXPECT_EQ(formatNumber(0.00000025, 8), "0.00000025");
}

}  // namespace
}  // namespace kova
