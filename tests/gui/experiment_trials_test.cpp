// Trials of a run against the player simulator on the player's port: what the player receives and
// when, the results file and views, the status and run-log lines, the layouts the trials set in the
// control window, level steps, the trial timer's expiries and a whole run of 17 trials.
#include <string>
#include <vector>

#include "ExperimentFixture.h"
#include "core/experiment/TrialTables.h"

namespace kova::test {

namespace {

std::string trialCommands(int video) {
    const ClipRow* clip = findClip(video);
    std::string bytes;
    for (const std::string& line : trialLoadCommands(video)) bytes += line;
    for (const std::string& line : trialPlayCommands(clip ? clip->seekSeconds : 0)) bytes += line;
    return bytes;
}

// The trial records of a results text, with every "t=<ms>" replaced by "t=T"; the readings go to
// clockMs.
std::vector<std::string> records(const std::string& text, std::vector<long>* clockMs = nullptr) {
    std::vector<std::string> result;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("n=", 0) != 0) continue;
        const std::size_t from = line.find(",t=");
        const std::size_t to = line.find(',', from + 1);
        if (from != std::string::npos && to != std::string::npos) {
            if (clockMs) clockMs->push_back(std::atol(line.c_str() + from + 3));
            line = line.substr(0, from + 3).append("T").append(line, to);
        }
        result.push_back(line);
    }
    return result;
}

std::string levelShown(const ControlFrame& frame) {
    return (frame.controls().levelSignLabel->GetLabel() + frame.controls().levelIntegerLabel->GetLabel() + "." +
            frame.controls().levelFractionLabel->GetLabel())
        .utf8_string();
}

}  // namespace

TEST_F(PlayerExperimentTest, FirstTwoTrialsOfSequenceOne) {
    EXPECT_EQ(statusText(), "Entered Experimental mode.\nConnected to VLC successfully\n");
    enterSubject("P07", "1");
    const std::string logBefore = runLogText();

    proceed();
    const std::string trial1 = "stop\nadd C:/video/10.VOB\npause\nseek 0000\nplay\n";
    ASSERT_TRUE(waitForBytes(trial1.size()));
    EXPECT_EQ(player.received(), trial1);

    proceed();
    const std::string trial2 = "stop\nadd C:/video/21.VOB\npause\nseek 0319\nplay\n";
    ASSERT_TRUE(waitForBytes(trial1.size() + trial2.size()));
    EXPECT_EQ(player.received(), trial1 + trial2);

    // The clip is opened before it is positioned: "pause" follows "add" directly. (How long the
    // sender waits between them is not measured here: arrival times depend on the machine's load.)
    const std::vector<PlayerSimulator::Line> lines = player.lines();
    ASSERT_EQ(lines.size(), 10u);
    for (std::size_t add : {1u, 6u}) {
        EXPECT_EQ(lines[add].text.rfind("add ", 0), 0u);
        EXPECT_EQ(lines[add + 1].text, "pause");
        EXPECT_LE(lines[add].ms, lines[add + 1].ms);
    }

    // The results file and its copy on screen.
    std::vector<long> clockMs;
    const std::string file = readWholeFile("P07");
    EXPECT_EQ(file.rfind("sID=P07\nsequence=1\n", 0), 0u);
    EXPECT_EQ(records(file, &clockMs),
              (std::vector<std::string>{"n=1,v=10,t=T,l=0.000000,ring=yes,video_type=training",
                                        "n=2,v=21,t=T,l=-20.000000,ring=no,video_type=low_action"}));
    // Written as the trial clock starts: well below any step a subject could make.
    for (long ms : clockMs) EXPECT_LE(ms, 1000) << "written as the trial clock starts";
    EXPECT_EQ(resultsText(), "FORMAT VERSION 1\n" + file);

    EXPECT_EQ(statusText(),
              "Entered Experimental mode.\nConnected to VLC successfully\n"
              "Video 10\nInitial Step Size 2\nReset enhancement level to 0.000000\n"
              "Video 21\nInitial Step Size 3\nReset enhancement level to -20.000000\n");

    // The run log: an empty line, the header, then the trials' lines between the publications.
    const std::string log = runLogText();
    ASSERT_EQ(log.rfind(logBefore + "\nsID=P07\nsequence=1\n", 0), 0u) << log;
    std::size_t at = logBefore.size();
    for (const char* line : {"Video 10\n", "Initial Step Size 2\n", "Reset enhancement level to 0.000000\n",
                             "Video 21\n", "Initial Step Size 3\n", "Reset enhancement level to -20.000000\n"}) {
        const std::size_t found = log.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << " in\n" << log;
        at = found;
    }
    EXPECT_EQ(countOf(log, "sID="), 1);
}

// The trial lines reach the run log even with logging off, and only they do.
TEST_F(PlayerExperimentTest, TrialLinesAreLoggedWithLoggingOff) {
    toggle(frame->controls().loggingCheck);
    const std::string logBefore = runLogText();
    enterSubject("P07", "1");
    proceed();
    EXPECT_EQ(runLogText(), logBefore + "\nsID=P07\nsequence=1\n" +
                                "Video 10\nInitial Step Size 2\nReset enhancement level to 0.000000\n");
}

// Trial 1 sets the ring, trial 2 the bottom-left corner, through the region fields' own handler;
// each field set is one publication even where its text stays the same.
TEST_F(PlayerExperimentTest, TrialsSetTheRegionLevelAndStepSize) {
    enterSubject("P07", "1");
    int published = publications();
    proceed();
    EXPECT_EQ(publications(), published + 2);  // the width field, then the trial's own publication
    EXPECT_EQ(state.partialMode, 4);
    EXPECT_EQ(state.ringWidth, 10);
    EXPECT_TRUE(frame->controls().ringRadio->GetValue());
    EXPECT_FALSE(frame->controls().cornerRadio->GetValue());
    EXPECT_EQ(sectionBytes().substr(0, 12), std::string("4\n010\n\n\n\n\n0\n"));
    EXPECT_TRUE(frame->controls().smoothedCheck->GetValue());
    EXPECT_TRUE(state.smoothedMode);
    EXPECT_EQ(frame->controls().levelBox->GetLabel(), "Enhancement (L)") << "the check box's handler did not run";
    EXPECT_EQ(state.levelL, 0.0);
    EXPECT_EQ(levelShown(*frame), "0.0");
    EXPECT_EQ(frame->experimentValues().staircase.stepSize, 2);
    EXPECT_TRUE(frame->experimentValues().ringTrial);
    EXPECT_EQ(frame->experimentValues().clipIndex, 0);

    published = publications();
    proceed();
    EXPECT_EQ(publications(), published + 4);  // y, y, x, then the trial's own
    EXPECT_EQ(state.partialMode, 2);
    EXPECT_EQ(state.splitX, 100);
    EXPECT_EQ(state.splitY, 0);
    EXPECT_TRUE(frame->controls().cornerRadio->GetValue());
    EXPECT_FALSE(frame->controls().ringRadio->GetValue());
    EXPECT_EQ(frame->controls().cornerChoice->GetSelection(), 2);
    EXPECT_EQ(sectionBytes().substr(0, 12), std::string("2\n000\n100\n0\n"));
    EXPECT_EQ(levelShown(*frame), "-20.0");
    EXPECT_EQ(frame->experimentValues().staircase.stepSize, 3);
    EXPECT_FALSE(frame->experimentValues().ringTrial);
    // The staircase of the control window reads the clip from the same record.
    EXPECT_EQ(frame->experimentValues().clipIndex, 1);
    EXPECT_EQ(frame->experimentValues().seekSeconds, 319);

    // Setting a field to the text it already holds still goes through the handler.
    published = publications();
    frame->controls().splitXField->SetValue("100");
    EXPECT_EQ(publications(), published + 1);
}

// The subject's steps during a trial: every step a record, every change of direction a status line.
TEST_F(PlayerExperimentTest, LevelStepsWriteRecordsAndReversalsAStatusLine) {
    enterSubject("P07", "1");
    proceed();
    proceed();
    const std::string status = statusText();
    spinUp(frame->controls().coarseLevelSpin);
    spinDown(frame->controls().coarseLevelSpin);
    spinUp(frame->controls().fineLevelSpin);
    EXPECT_EQ(statusText(), status + "Change in direction, Step Size is 3\n");
    std::vector<std::string> lines = records(readWholeFile("P07"));
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[2], "n=2,v=21,t=T,l=-17.000000,ring=no,video_type=low_action");
    EXPECT_EQ(lines[3], "n=2,v=21,t=T,l=-20.000000,ring=no,video_type=low_action");
    EXPECT_EQ(lines[4], "n=2,v=21,t=T,l=-19.900000,ring=no,video_type=low_action");
    EXPECT_EQ(resultsText(), "FORMAT VERSION 1\n" + readWholeFile("P07"));
    EXPECT_EQ(frame->experimentValues().staircase.reversalCount, 1);

    // The next Proceed starts the staircase afresh: its first step up is no reversal.
    proceed();
    EXPECT_EQ(frame->experimentValues().staircase.reversalCount, 0);
    EXPECT_EQ(frame->experimentValues().staircase.lastStepDirection, 0);
    const std::string trial3Status = statusText();
    spinUp(frame->controls().coarseLevelSpin);
    EXPECT_EQ(statusText(), trial3Status);
}

// The timer's expiries: the training clip is never stopped, a plain trial stops at its one expiry,
// a ring trial alternates the layouts and re-arms the timer.
TEST_F(PlayerExperimentTest, TrialTimerExpiries) {
    enterSubject("P07", "1");
    proceed();
    EXPECT_TRUE(panel()->trialTimer.IsOneShot());
    EXPECT_EQ(panel()->trialTimer.GetInterval(), 2000);
    std::string sent = trialCommands(10);
    ASSERT_TRUE(waitForBytes(sent.size()));
    expireTrialTimer();  // the training clip: nothing for the player, as the next trial's bytes show
    EXPECT_EQ(state.partialMode, 4);

    proceed();  // trial 2: plain
    EXPECT_EQ(panel()->trialTimer.GetInterval(), 120000);
    sent += trialCommands(21);
    expireTrialTimer();
    sent += "stop\n";
    ASSERT_TRUE(waitForBytes(sent.size()));
    EXPECT_EQ(player.received(), sent);

    proceed();  // trial 3: plain
    proceed();  // trial 4: the first ring trial of the run
    sent += trialCommands(22) + trialCommands(31);
    ASSERT_TRUE(frame->experimentValues().ringTrial);
    EXPECT_EQ(state.partialMode, 4);
    EXPECT_EQ(panel()->trialTimer.GetInterval(), 2000);
    expireTrialTimer();
    EXPECT_EQ(state.partialMode, 2) << "corner phase";
    EXPECT_TRUE(panel()->trialTimer.IsRunning());
    expireTrialTimer();
    EXPECT_EQ(state.partialMode, 4) << "ring phase";
    EXPECT_EQ(state.ringWidth, 10);
    // No stop before 120 s: the next bytes the player gets are those of trial 5.
    proceed();
    sent += trialCommands(32);
    ASSERT_TRUE(waitForBytes(sent.size()));
    EXPECT_EQ(player.received(), sent);
}

// Closing the window during a trial stops the subject's clip: the player's last line is "stop", and
// nothing else follows the trial's commands.
TEST_F(PlayerExperimentTest, ClosingTheWindowDuringATrialStopsTheClip) {
    enterSubject("P09", "1");
    proceed();
    proceed();  // trial 2 plays
    const std::string sent = trialCommands(10) + trialCommands(21);
    ASSERT_TRUE(waitForBytes(sent.size()));
    closeFrame();
    EXPECT_TRUE(waitFor([&] { return player.received().size() >= sent.size() + 5; })) << player.received();
    EXPECT_EQ(player.received(), sent + "stop\n");
}

// A player that goes away during a run loses the commands; the tool and the run go on.
TEST_F(PlayerExperimentTest, PlayerGoneDuringTheRun) {
    // With SIGPIPE at its default (ending the process), as in the program; a parent such as ctest
    // may have passed it on ignored. Surviving the writes below is then the socket's own doing.
    struct SigpipeDefault {
        struct sigaction saved {};
        SigpipeDefault() {
            struct sigaction fallback {};
            fallback.sa_handler = SIG_DFL;
            ::sigaction(SIGPIPE, &fallback, &saved);
        }
        ~SigpipeDefault() { ::sigaction(SIGPIPE, &saved, nullptr); }
    } sigpipeDefault;
    enterSubject("P07", "1");
    proceed();
    ASSERT_TRUE(waitForBytes(trialCommands(10).size()));
    player.stop();
    proceed();
    proceed();
    expireTrialTimer();  // "stop" for the plain trial 3
    EXPECT_EQ(panel()->trialFlow->run().trialNumber, 3);
    EXPECT_EQ(records(readWholeFile("P07")).size(), 3u);
}

// A whole run of sequence 1: 17 trials in order, then Proceed does nothing.
TEST_F(PlayerExperimentTest, WholeRunOfSequenceOne) {
    enterSubject("S01", "1");
    std::string expectedBytes;
    std::vector<std::string> expectedRecords;
    const SequenceRow& sequence = SequenceTable[0];
    for (int n = 1; n <= kTrialsPerRun; ++n) {
        proceed();
        pumpEvents(10);
        const int video = sequence.videos[static_cast<std::size_t>(n - 1)];
        expectedBytes += trialCommands(video);
        const bool ring = n == 1 || ((n / 2) % 2 == 0);  // trials 4, 5, 8, 9, ... of a flag-0 sequence
        const char* level = n == 1 ? "0.000000" : (n % 2 == 0 ? "-20.000000" : "60.000000");
        expectedRecords.push_back("n=" + std::to_string(n) + ",v=" + std::to_string(video) + ",t=T,l=" + level +
                                  ",ring=" + (ring ? "yes" : "no") + ",video_type=" +
                                  contentTypeName(findClip(video)->contentType));
    }
    ASSERT_TRUE(waitForBytes(expectedBytes.size()));
    EXPECT_EQ(player.received(), expectedBytes);
    EXPECT_EQ(records(readWholeFile("S01")), expectedRecords);

    frame->experimentValues().staircase.reversalCount = 2;
    proceed();
    EXPECT_EQ(panel()->trialFlow->run().trialNumber, 17);
    EXPECT_EQ(frame->experimentValues().staircase.reversalCount, 0);
    EXPECT_EQ(records(readWholeFile("S01")).size(), 17u);
    EXPECT_EQ(resultsText(), "FORMAT VERSION 1\n" + readWholeFile("S01"));

    // Trial 17 runs to its end: the player is stopped (the press above sent nothing before it) and
    // the operator is told that the run is complete.
    const std::string completeLine = "Run complete: all 17 trials are done.\n";
    EXPECT_EQ(countOf(statusText(), completeLine), 0);
    for (int expiry = 0; expiry < 1000 && countOf(statusText(), completeLine) == 0; ++expiry) expireTrialTimer();
    ASSERT_TRUE(waitForBytes(expectedBytes.size() + 5));
    EXPECT_EQ(player.received(), expectedBytes + "stop\n");
    EXPECT_EQ(statusText().substr(statusText().size() - completeLine.size()), completeLine);
}

}  // namespace kova::test
