// Whole runs of the trial flow with a fake player, a fake window, a fake clock and a wait that only
// moves that clock: what the player receives and in which order around the load wait, what the
// window is told to show, write and arm, the ring schedule of every trial, the results bytes, the
// run log, the end of the run and a player that goes away.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "TrialFlowFixture.h"
#include "core/experiment/TrialTables.h"

namespace kova {
namespace {

using test::Events;
using test::FakeClock;
using test::FakePlayer;
using test::FakeWindow;
using test::readWholeFile;
using test::TrialFlowTest;

std::string formatted(const char* format, int value) {
    char line[64];
    std::snprintf(line, sizeof line, format, value);
    return line;
}

// The ring schedule of a timed ring trial: ring 0-2 s, corner 2-3 s, ring 3-5 s, ..., corner
// 119-120 s, then the player is stopped.
std::vector<std::string> ringTrialExpiries() {
    std::vector<std::string> expiries;
    for (int start = 0; start < 120; start += 3) {
        expiries.push_back(std::to_string((start + 2) * 1000) + ": corner");
        if (start + 3 < 120) expiries.push_back(std::to_string((start + 3) * 1000) + ": ring");
    }
    expiries.push_back("120000: player stop\n");
    return expiries;
}

struct RunCase {
    int subjectNo;
    const char* levels[2];  // trials 2, 4, 6, ... and trials 3, 5, 7, ...
    std::vector<int> ringTrials;
    std::vector<int> stepSizes;  // trials 2..5, repeating
};
void PrintTo(const RunCase& c, std::ostream* out) { *out << "sequence " << c.subjectNo; }

class TrialFlowWholeRun : public TrialFlowTest, public testing::WithParamInterface<RunCase> {};

TEST_P(TrialFlowWholeRun, SeventeenTrialsInOrderThenTheRunIsComplete) {
    const RunCase& c = GetParam();
    const SequenceRow& sequence = SequenceTable[static_cast<std::size_t>(c.subjectNo - 1)];
    std::string expectedResults = "sID=S01\nsequence=" + std::to_string(c.subjectNo) + "\n";
    std::string expectedLog = "\n" + expectedResults;
    for (int n = 1; n <= kTrialsPerRun; ++n) {
        SCOPED_TRACE("trial " + std::to_string(n));
        const int video = sequence.videos[static_cast<std::size_t>(n - 1)];
        const ClipRow* clip = findClip(video);
        ASSERT_NE(clip, nullptr);
        const bool ring = n == 1 || std::find(c.ringTrials.begin(), c.ringTrials.end(), n) != c.ringTrials.end();
        const std::string level = n == 1 ? "0.000000" : c.levels[n % 2];
        const int stepSize = n == 1 ? 2 : c.stepSizes[static_cast<std::size_t>(n - 2) % 4];

        const std::size_t from = events.size();
        proceed(std::to_string(c.subjectNo));

        // The clip is loaded, given its moment to open, then positioned and played.
        EXPECT_EQ(eventsOf(from, {"player ", "wait "}),
                  (Events{"player stop\n", formatted("player add C:/video/%2d.VOB\n", video), "wait 350",
                          "player pause\n", formatted("player seek %04d\n", clip->seekSeconds), "player play\n"}));
        const std::string record = "n=" + std::to_string(n) + ",v=" + std::to_string(video) + ",t=0,l=" + level +
                                   ",ring=" + (ring ? "yes" : "no") +
                                   ",video_type=" + contentTypeName(clip->contentType) + "\n";
        expectedResults += record;
        const std::string lines = "Video " + std::to_string(video) + "\nInitial Step Size " +
                                  std::to_string(stepSize) + "\nReset enhancement level to " + level + "\n";
        expectedLog += lines;
        EXPECT_EQ(eventsOf(from, {"status "}),
                  (Events{"status Video " + std::to_string(video) + "\n",
                          "status Initial Step Size " + std::to_string(stepSize) + "\n",
                          "status Reset enhancement level to " + level + "\n"}));
        EXPECT_EQ(eventsOf(from, {"arm "}), (Events{ring ? "arm 2000" : "arm 120000"}));

        std::vector<std::string> expiries;
        if (video == kTrainingVideo) expiries = {"2000:"};  // the training clip plays on until the next trial
        else if (ring) expiries = ringTrialExpiries();
        else expiries = {"120000: player stop\n"};
        if (n == kTrialsPerRun) expiries.back() += " status " + runCompleteLine();
        EXPECT_EQ(runTimerOut(), expiries);
    }
    EXPECT_EQ(window.results, expectedResults);
    EXPECT_EQ(runCompleteLine(), "Run complete: all 17 trials are done.\n");
    EXPECT_EQ(window.status.substr(window.status.size() - runCompleteLine().size()), runCompleteLine());

    // A press after the run does nothing at all, yet clears the reversals as every press does.
    experiment.staircase.reversalCount = 2;
    const std::size_t before = events.size();
    EXPECT_EQ(flow().checkPress("S01", std::to_string(c.subjectNo)).outcome, ProceedOutcome::ignore);
    EXPECT_EQ(events.size(), before);
    EXPECT_EQ(experiment.staircase.reversalCount, 0);
    EXPECT_EQ(flow().run().trialNumber, kTrialsPerRun);

    // Only the trial lines reach the run log; what the player and the run's end say stay on screen.
    outputs.runLog.close();
    EXPECT_EQ(readWholeFile(dir.file("run.log")), expectedLog);
}

// A sequence of each kind: starting high with the ring pairs second, and the other way round.
INSTANTIATE_TEST_SUITE_P(
    Sequences, TrialFlowWholeRun,
    testing::Values(RunCase{1, {"-20.000000", "60.000000"}, {4, 5, 8, 9, 12, 13, 16, 17}, {3, 4, 5, 6}},
                    RunCase{2, {"60.000000", "-20.000000"}, {2, 3, 6, 7, 10, 11, 14, 15}, {4, 5, 6, 3}}),
    [](const testing::TestParamInfo<RunCase>& info) { return "Sequence" + std::to_string(info.param.subjectNo); });

// Everything one trial start asks, in order: the layout first, the status lines around the
// publication, the player's load wait between "add" and "pause", the record as the clock restarts,
// then the progress view and the timer.
TEST_F(TrialFlowTest, ATrialStartDoesItsStepsInOrder) {
    proceed();
    const std::size_t from = events.size();
    proceed();
    EXPECT_EQ(Events(events.begin() + static_cast<std::ptrdiff_t>(from), events.end()),
              (Events{"layout y 100", "layout corner radio", "layout corner 2", "layout y 0", "layout x 100",
                      "status Video 21\n", "status Initial Step Size 3\n", "tick smoothed", "publish", "show level",
                      "status Reset enhancement level to -20.000000\n", "player stop\n",
                      "player add C:/video/21.VOB\n", "wait 350", "player pause\n", "player seek 0319\n",
                      "player play\n", "results n=2,v=21,t=0,l=-20.000000,ring=no,video_type=low_action\n",
                      "progress step t=0", "progress start n=2", "arm 120000"}));
    EXPECT_TRUE(state.smoothedMode);
}

// Level steps write records on the trial clock, which restarts at every trial start (after the load
// wait) and is read in whole milliseconds cut down; before the first trial nothing is written.
TEST_F(TrialFlowTest, StepRecordsCarryTheTrialClock) {
    flow().writeTrialRecord();
    EXPECT_EQ(window.results, "");
    EXPECT_TRUE(events.empty());

    proceed();
    proceed();
    struct Step {
        int64_t afterMicros;
        double level;
        const char* record;
    };
    const Step steps[] = {{999, -17.0, "n=2,v=21,t=0,l=-17.000000,ring=no,video_type=low_action\n"},
                          {1, -14.0, "n=2,v=21,t=1,l=-14.000000,ring=no,video_type=low_action\n"},
                          {64'999'000, -14.5, "n=2,v=21,t=65000,l=-14.500000,ring=no,video_type=low_action\n"}};
    for (const Step& step : steps) {
        clock.micros += step.afterMicros;
        state.levelL = step.level;
        const std::size_t length = window.results.size();
        flow().writeTrialRecord();
        EXPECT_EQ(window.results.substr(length), step.record);
    }
    proceed();
    EXPECT_NE(window.results.find("n=3,v=22,t=0,"), std::string::npos) << window.results;
}

// A handler that runs late still aims the next expiry at its scheduled time: the clock is read up
// to the next whole millisecond.
TEST_F(TrialFlowTest, LateExpiriesReArmForTheScheduledTime) {
    for (int n = 1; n <= 4; ++n) proceed();  // trial 4 of sequence 1 is a ring trial
    ASSERT_TRUE(experiment.ringTrial);
    struct Expiry {
        int64_t atMicros;  // on the trial clock
        const char* arm;
    };
    const Expiry expiries[] = {{2'000'400, "arm 999"}, {3'000'001, "arm 1999"}, {4'999'000, "arm 1001"}};
    for (const Expiry& expiry : expiries) {
        clock.micros = trialStartMicros + expiry.atMicros;
        const std::size_t from = events.size();
        flow().timerExpired();
        EXPECT_EQ(eventsOf(from, {"arm "}), Events{expiry.arm});
    }
}

// A new flow, as a new panel makes, starts a fresh run over the window's records: no trial, the
// step-size cycle from its start and no reversals.
TEST_F(TrialFlowTest, ANewFlowStartsAFreshRun) {
    experiment.staircase.reversalCount = 3;
    EXPECT_EQ(flow().run().trialNumber, 0);
    EXPECT_EQ(experiment.staircase.reversalCount, 0);
    for (int n = 1; n <= 3; ++n) proceed();
    Events events2;
    FakeClock clock2;
    FakePlayer player2{events2};
    FakeWindow window2{events2, clock2};
    TrialFlow fresh(window2, player2, experiment, state, outputs, [](int32_t) {}, [&] { return clock2.micros; },
                    [&] { return clock2.wallMicros(); });
    EXPECT_EQ(fresh.run().trialNumber, 0);
    fresh.startNextTrial(fresh.checkPress("S02", "1"), "S02");
    fresh.startNextTrial(fresh.checkPress("S02", "1"), "S02");
    EXPECT_EQ(window2.results.substr(0, 20), "sID=S02\nsequence=1\nn");
    EXPECT_NE(window2.status.find("Video 21\nInitial Step Size 3\n"), std::string::npos) << window2.status;
}

struct LossCase {
    const char* name;
    std::size_t linesBeforeLoss;
    int lostInTrial;  // the trial whose start or timer meets the loss
};
void PrintTo(const LossCase& c, std::ostream* out) { *out << c.name; }

class TrialFlowPlayerLoss : public TrialFlowTest, public testing::WithParamInterface<LossCase> {};

// Every trial that meets the lost link is said once, as a problem in the status view only (the link
// says itself that it was lost, and when it is back); the trials, records and timers go on as before
// and nothing more reaches the player.
TEST_P(TrialFlowPlayerLoss, EachTrialWithoutItsCommandsIsSaidOnceAndTheRunGoesOn) {
    const LossCase& c = GetParam();
    player.linesBeforeLoss = c.linesBeforeLoss;
    for (int n = 1; n <= kTrialsPerRun; ++n) {
        const std::size_t before = window.problems.size();
        proceed();
        runTimerOut();
        EXPECT_EQ(window.problems.substr(before),
                  n >= c.lostInTrial ? trialNotSentLine(n, "Connection reset by peer") : std::string())
            << "trial " << n;
    }
    EXPECT_EQ(trialNotSentLine(3, "Connection reset by peer"),
              "Trial 3: the commands did not reach VLC (Connection reset by peer): the subject sees no clip\n");
    EXPECT_EQ(player.lineCount, c.linesBeforeLoss);
    EXPECT_EQ(std::count(window.results.begin(), window.results.end(), '\n'), 2 + kTrialsPerRun);
    EXPECT_EQ(window.status.substr(window.status.size() - runCompleteLine().size()), runCompleteLine());
    outputs.runLog.close();
    EXPECT_EQ(readWholeFile(dir.file("run.log")).find("VLC"), std::string::npos);
}

// Trial 1 sends 5 lines, trial 2 (plain) 5 and its stop 1: the loss at the very first line, between
// "add" and the wait of trial 2, and at the stop ending trial 2.
INSTANTIATE_TEST_SUITE_P(Points, TrialFlowPlayerLoss,
                         testing::Values(LossCase{"AtTheFirstLine", 0, 1}, LossCase{"AfterAnAdd", 7, 2},
                                         LossCase{"AtATimerStop", 10, 2}),
                         [](const testing::TestParamInfo<LossCase>& info) { return std::string(info.param.name); });

struct EndCase {
    const char* name;
    int trials;           // accepted presses before the end
    bool timerOut;        // each trial's timer runs out before the next press
    bool stopAtTheEnd;    // the end must still stop the player
};
void PrintTo(const EndCase& c, std::ostream* out) { *out << c.name; }

class TrialFlowRunEnd : public TrialFlowTest, public testing::WithParamInterface<EndCase> {};

// Whatever ends the run (the window closed, a signal, the close question's quit), a clip that may
// still play is stopped: the training clip, which its timer never stops, and a test trial cut
// short. A trial its timer ended, and a complete run, were stopped already: nothing more is sent.
TEST_P(TrialFlowRunEnd, TheEndOfTheRunLeavesNoClipPlaying) {
    const EndCase& c = GetParam();
    for (int n = 1; n <= c.trials; ++n) {
        proceed();
        if (c.timerOut) runTimerOut();
    }
    clock.micros += 50'000'000;
    const std::size_t from = events.size();
    flow().endRun("window closed");
    EXPECT_EQ(eventsOf(from, {"player "}), c.stopAtTheEnd ? Events{"player stop\n"} : Events{});
    EXPECT_EQ(eventsOf(0, {"player "}).back(), "player stop\n") << "the player's last line";
    flow().endRun("signal SIGTERM");
    EXPECT_EQ(events.size(), from + (c.stopAtTheEnd ? 1 : 0)) << "the run ends once";
    EXPECT_EQ(window.problems, "");
}

INSTANTIATE_TEST_SUITE_P(
    Points, TrialFlowRunEnd,
    testing::Values(EndCase{"DuringTheTrainingClip", 1, true, true}, EndCase{"DuringATestTrial", 2, false, true},
                    EndCase{"AfterItsTimerEndedATrial", 2, true, false},
                    EndCase{"AfterTheCompleteRun", kTrialsPerRun, true, false}),
    [](const testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

// A link lost on that last "stop" leaves the clip playing: the trial's line in the run record says
// so. A player never reached says only what every trial said.
TEST_F(TrialFlowTest, AStopLostAtTheRunsEndIsRecordedWithItsTrial) {
    player.linesBeforeLoss = 10;  // trials 1 and 2 whole, then the end's "stop" is lost
    proceed();
    proceed();
    flow().endRun("signal SIGTERM");
    EXPECT_NE(window.runRecord.find("\tfault=the player was not stopped at the run's end: Connection reset by peer\n"),
              std::string::npos)
        << window.runRecord;

    Events otherEvents;
    FakeClock otherClock;
    FakePlayer never{otherEvents};
    never.reached = false;
    FakeWindow otherWindow{otherEvents, otherClock};
    ExperimentState otherExperiment;
    EnhancementState otherState;
    PublicationOutputs otherOutputs;
    TrialFlow other(otherWindow, never, otherExperiment, otherState, otherOutputs, [](int32_t) {},
                    [&] { return otherClock.micros; }, [&] { return otherClock.wallMicros(); });
    other.startNextTrial(other.checkPress("S02", "1"), "S02");
    other.endRun("window closed");
    EXPECT_EQ(otherWindow.runRecord.find("not stopped"), std::string::npos) << otherWindow.runRecord;
    EXPECT_NE(otherWindow.runRecord.find("not connected"), std::string::npos) << otherWindow.runRecord;
}

// F6 asks the player to check its clips again: before the run and between trials, on a link that
// is up; never while a trial's clip plays (the check would hold it up), the training clip included.
TEST_F(TrialFlowTest, TheClipCheckIsAskedForOnlyWhenNoTrialIsShown) {
    const auto asked = [this] {
        const std::size_t from = events.size();
        const TrialFlow::ClipCheckAsked answer = flow().askClipCheck();
        const Events sent = eventsOf(from, {"player "});
        EXPECT_EQ(sent.size(), answer.asked ? 1u : 0u);
        EXPECT_EQ(answer.notAskedLine.empty(), answer.asked) << answer.notAskedLine;
        return answer.asked && sent == Events{"player check\n"};
    };
    EXPECT_TRUE(asked()) << "before the run";
    proceed();
    runTimerOut();
    EXPECT_FALSE(asked()) << "the training clip plays on";
    proceed();
    EXPECT_FALSE(asked()) << "trial 2 plays";
    EXPECT_EQ(flow().askClipCheck().notAskedLine,
              "The clips are checked again between trials: a check now would hold up trial 2's clip.\n");
    runTimerOut();
    EXPECT_TRUE(asked()) << "trial 2 ended by its timer";
    player.reached = false;
    EXPECT_FALSE(asked()) << "no player";
    EXPECT_EQ(flow().askClipCheck().notAskedLine, "The clips cannot be checked again: the player is not connected.\n");
}

}  // namespace
}  // namespace kova
