// A whole run with the built-in study and with the same study written out to a file and read back:
// the player's lines, the layouts, the status and results text, the run log, the run record and the
// block at every step are the same, byte for byte. A second study changes what the run does.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "TrialFlowFixture.h"
#include "core/commands/LevelStepping.h"
#include "core/experiment/CloseQuestion.h"
#include "core/experiment/RunRecord.h"
#include "core/experiment/StudyFile.h"
#include "core/publish/Publisher.h"
#include "core/publish/Weights.h"
#include "core/startup/Startup.h"

namespace kova {
namespace {

using test::Events;

// What one run leaves behind, held as plain text and a list so that two runs compare member by
// member. The player, the window and the wait callback all add to events, so comparing it also
// checks their order among one another.
struct RunBytes {
    Events events;
    std::string results, runRecord, runLog, blocks;
};

// Weights are computed afresh from the state, and the result is cut to the length the composer
// reports. Building the string from pointer and length keeps zero bytes, at which a C string would
// end; the newline parts the blocks when they are joined.
std::string blockOf(const EnhancementState& state) {
    char block[kSectionSize] = {};
    const std::size_t length = composeSharedBlock(state, computeWeights(state), block);
    return std::string(block, length) + "\n";
}

// Every trial of the subject's sequence: a few coarse steps up and down (reversals, so the step
// sizes change), a record after each, then the trial timer run out; the training trial ends by the
// next Proceed.
RunBytes runWholeStudy(std::shared_ptr<const Study> study, int subjectNo) {
    test::TemporaryDirectory dir("study_run");
    RunBytes out;
    test::FakeClock clock;
    test::FakePlayer player(out.events);
    test::FakeWindow window(out.events, clock);
    ExperimentState experiment;
    // A null pointer stands for the built-in study: the record of such a run says study=built-in.
    experiment.study = std::move(study);
    EnhancementState state;
    prepareStartupState(state);
    state.smoothedMode = true;
    state.experimentMode = true;
    PublicationOutputs outputs;
    EXPECT_TRUE(outputs.runLog.open(dir.file("run.log")));
    TrialFlow flow(
        window, player, experiment, state, outputs,
        [&](int32_t ms) {
            out.events.push_back("wait " + std::to_string(ms));
            // The wait moves the fake clock instead of sleeping. Widening to 64 bits before the
            // multiplication keeps a long wait from overflowing 32 bits.
            clock.micros += int64_t{ms} * 1000;
        },
        [&] { return clock.micros; }, [&] { return clock.wallMicros(); });
    const StepDirection pattern[] = {StepDirection::up,   StepDirection::up, StepDirection::down, StepDirection::up,
                                     StepDirection::down, StepDirection::down, StepDirection::up,  StepDirection::down};
    // The run ends when checkPress no longer answers proceed; the bound just keeps a run that
    // fails to end from hanging the test.
    for (int bound = 0; bound < 100; ++bound) {
        const ProceedCheck check = flow.checkPress("S01", std::to_string(subjectNo));
        if (check.outcome != ProceedOutcome::proceed) break;
        flow.startNextTrial(check, "S01");
        out.blocks += blockOf(state);
        for (StepDirection direction : pattern) {
            // Presses are 1.5 s apart, so the eight steps fall at 1500, 3000 and so on up to 12000
            // ms of the trial.
            clock.micros += 1'500'000;
            // The step comes before the record, so the record holds the level that the press led
            // to.
            coarseStep(state, experiment.staircase, direction, experiment.clipIndex);
            flow.writeTrialRecord();
            out.blocks += blockOf(state);
        }
        for (int expiry = 0; expiry < 1000 && window.dueMicros; ++expiry) {
            if (flow.run().currentVideo == studyOf(experiment).trainingClip && expiry > 0) break;
            // After the presses the clock is already past early due times, such as a layout switch
            // 2 s into the trial. Taking the larger value fires those at once and keeps the clock
            // from running backwards.
            clock.micros = std::max(clock.micros, *window.dueMicros);
            // Cleared before the handler runs, because timerExpired may arm the next expiry:
            // clearing afterwards would lose it and end the loop too soon.
            window.dueMicros.reset();
            flow.timerExpired();
        }
        window.dueMicros.reset();
    }
    out.results = window.results;
    out.runRecord = window.runRecord;
    // Closed before the read, so that the file is complete when its bytes are taken.
    outputs.runLog.close();
    out.runLog = test::readWholeFile(dir.file("run.log"));
    return out;
}

TEST(StudyRun, AWholeRunFromTheWrittenOutStudyIsTheBuiltInRunByteForByte) {
    test::TemporaryDirectory dir("study_file");
    const std::string path = dir.file("built-in.toml");
    test::writeWholeFile(path, studyText(builtInStudy()));
    StudyRead read = readStudyFile(path);
    ASSERT_TRUE(read.ok()) << read.problemText();
    const auto fromFile = std::make_shared<const Study>(std::move(*read.study));
    for (int subjectNo : {1, 2, 24}) {
        SCOPED_TRACE("Subject No. " + std::to_string(subjectNo));
        // Equal bytes alone prove little, since two runs that both stopped at the first press
        // would match too. The built-in run is therefore checked by itself before the two are
        // compared.
        const RunBytes builtIn = runWholeStudy(nullptr, subjectNo);
        const RunBytes file = runWholeStudy(fromFile, subjectNo);
        // The run went the whole way and the staircase moved.
        EXPECT_NE(builtIn.results.find("n=17,"), std::string::npos);
        EXPECT_NE(builtIn.runLog.find("Reset enhancement level to 60.000000"), std::string::npos);
        EXPECT_NE(builtIn.runRecord.find("run_end=complete"), std::string::npos);
        EXPECT_NE(builtIn.runRecord.find("study=built-in\n"), std::string::npos);
        EXPECT_EQ(file.events, builtIn.events);
        EXPECT_EQ(file.results, builtIn.results);
        EXPECT_EQ(file.runLog, builtIn.runLog);
        // The name is part of the written file, so the record of the run from the file says
        // study=built-in as well.
        EXPECT_EQ(file.runRecord, builtIn.runRecord);
        EXPECT_EQ(file.blocks, builtIn.blocks);
    }
}

TEST(StudyRun, AnotherStudyChangesTheClipsLengthLevelsStepSizesAndReversalRule) {
    Study study = builtInStudy();
    study.name = "short";
    study.trialSeconds = 30;
    // With both start levels at 45, a test trial begins at 45 whether its sequence starts high or
    // low.
    study.highStartLevel = study.lowStartLevel = 45.0;
    // Number, path, seek seconds and content type: types 0, 2 and 4 are printed as training,
    // hi_action and cartoon.
    study.clips = {{5, "clips/training.mpg", 0, 0}, {6, "clips/six.mpg", 12, 2}, {7, "clips/seven.mpg", 0, 4}};
    study.trainingClip = 5;
    study.trainingStepSize = 3;
    study.reversalStepSize = 1;
    // Subject 2 takes the second row: clips 5, 7, 6, with step size 8 for trial 2 and 9 for trial
    // 3.
    study.sequences = {{{5, 6, 7}, false, {7}}, {{5, 7, 6}, true, {8, 9}}};
    const RunBytes run = runWholeStudy(std::make_shared<const Study>(study), 2);
    // Traced through the press pattern: 0, two steps up by 3 to 6, the first step down still by 3,
    // then steps of 1 to 4, 3, 2, 3, 2. A reversal thus changes the size of the steps after it,
    // not its own.
    EXPECT_EQ(run.results.substr(0, run.results.find("n=2,")),
              "sID=S01\nsequence=2\nn=1,v=5,t=0,l=0.000000,ring=yes,video_type=training\n"
              "n=1,v=5,t=1500,l=3.000000,ring=yes,video_type=training\n"
              "n=1,v=5,t=3000,l=6.000000,ring=yes,video_type=training\n"
              "n=1,v=5,t=4500,l=3.000000,ring=yes,video_type=training\n"
              "n=1,v=5,t=6000,l=4.000000,ring=yes,video_type=training\n"
              "n=1,v=5,t=7500,l=3.000000,ring=yes,video_type=training\n"
              "n=1,v=5,t=9000,l=2.000000,ring=yes,video_type=training\n"
              "n=1,v=5,t=10500,l=3.000000,ring=yes,video_type=training\n"
              "n=1,v=5,t=12000,l=2.000000,ring=yes,video_type=training\n");
    EXPECT_NE(run.results.find("n=2,v=7,t=0,l=45.000000,ring=yes,video_type=cartoon\n"), std::string::npos);
    EXPECT_NE(run.results.find("n=3,v=6,t=0,l=45.000000,ring=yes,video_type=hi_action\n"), std::string::npos);
    EXPECT_EQ(run.results.find("n=4,"), std::string::npos);
    Events players;
    for (const std::string& event : run.events)
        if (event.rfind("player add", 0) == 0 || event.rfind("player seek", 0) == 0) players.push_back(event);
    // The seek is sent as four digits, so 12 seconds become 0012.
    EXPECT_EQ(players, (Events{"player add clips/training.mpg\n", "player seek 0000\n", "player add clips/seven.mpg\n",
                               "player seek 0000\n", "player add clips/six.mpg\n", "player seek 0012\n"}));
    EXPECT_NE(run.runLog.find("Initial Step Size 8\n"), std::string::npos);
    EXPECT_NE(run.runLog.find("Initial Step Size 9\n"), std::string::npos);
    EXPECT_NE(run.runRecord.find("study=short\n"), std::string::npos);
    EXPECT_NE(run.runRecord.find("planned_s=30.000"), std::string::npos);
    EXPECT_NE(run.runRecord.find("run_end=complete\ttrials=3"), std::string::npos);
}

// What is said of a run cut short counts the study's trials, not the built-in 17.
TEST(StudyRun, ARunCutShortIsToldOutOfTheStudysTrials) {
    EXPECT_EQ(runEndLine(3, false, true, "window closed", 0, 9).rfind("run_end=ended at trial 3 of 9 by window closed\t", 0),
              0u);
    // Left out, the last argument counts as 17 trials.
    EXPECT_EQ(runEndLine(3, false, false, "signal SIGTERM", 0).rfind("run_end=ended after trial 3 of 17 by", 0), 0u);
    const std::optional<CloseQuestion> question = closeQuestion({true, 4, 0, 9});
    ASSERT_TRUE(question.has_value());
    EXPECT_EQ(question->message.rfind("A run is in progress (trial 4 of 9): closing ends it.\n", 0), 0u) << question->message;
}

}  // namespace
}  // namespace kova
