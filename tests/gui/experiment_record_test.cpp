// What a run leaves for the researcher, through the real experiment panel: a whole run of 17 trials
// against the player simulator, with one trial ended early and one player fault, on clocks of the
// test's own, whose results file and run log hold exactly their listed bytes and whose run record
// says all of it; and the controls that could make the record lie: the early end of a running trial
// needs a confirming press, the Subject ID is fixed once the run has started, a change of Subject No.
// is said, and Enter presses Proceed only before the first trial.
#include <sstream>
#include <string>
#include <vector>

#include <wx/uiaction.h>

#include "ExperimentFixture.h"
#include "core/experiment/RunRecord.h"
#include "core/experiment/StudyFile.h"
#include "core/experiment/TrialTables.h"
#include "ui/window/CompactSpinButton.h"

namespace kova::test {

namespace {

constexpr int64_t kWallOrigin = 1'748'764'800'000'000;  // 2025-06-01 08:00:00 UTC

std::string lineOf(const std::string& text, const std::string& start) {
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(start, 0) == 0) return line;
    return "<no line " + start + ">";
}

std::vector<std::string> linesStartingWith(const std::string& text, const std::string& start) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(start, 0) == 0) lines.push_back(line);
    return lines;
}

}  // namespace

class RecordedRunTest : public PlayerExperimentTest {
protected:
    void SetUp() override {
        PlayerExperimentTest::SetUp();
        panel()->trialClock = [this] { return now; };
        panel()->wallClock = [this] { return kWallOrigin + now; };
    }
    // The trial timer until its trial has ended; then no expiry of the real timer is left pending.
    void runTrialTimerOut() {
        for (int expiry = 0; expiry < 1000 && panel()->trialFlow->trialRunning(); ++expiry) expireTrialTimer();
        panel()->trialTimer.Stop();
    }
    std::string wall(int64_t at) const { return wallClockText(kWallOrigin + at); }

    int64_t now = 9'000'000'000;
};

// Sequence 1, logging off (so the run log holds the lines written whatever the switch says): trial 1
// is ended by Proceed after 20 s, trial 3 has a coarse and a fine step up from 60 (which leaves L at
// 64), trial 5 is ended early 45.2 s in, and the player goes away during trial 17, whose stop then
// fails. Every other trial runs to its timer.
TEST_F(RecordedRunTest, AWholeRunWithAnEarlyEndAndAPlayerFault) {
    toggle(frame->controls().loggingCheck);
    enterSubject("S01", "1");
    const SequenceRow& sequence = SequenceTable[0];
    std::string expectedResults = "sID=S01\nsequence=1\n";
    std::string expectedLog = "Could not connect to Remote Control ServerLogging turned to 0\n\nsID=S01\nsequence=1\n";
    std::vector<std::string> expectedTrials;
    for (int n = 1; n <= kTrialsPerRun; ++n) {
        SCOPED_TRACE(n);
        proceed();
        ASSERT_EQ(panel()->trialFlow->run().trialNumber, n);
        const int64_t start = now;
        const int video = sequence.videos[static_cast<std::size_t>(n - 1)];
        const ClipRow* clip = findClip(video);
        const bool ring = n == 1 || ((n / 2) % 2 == 0);
        const char* level = n == 1 ? "0.000000" : (n % 2 == 0 ? "-20.000000" : "60.000000");
        const int stepSize = n == 1 ? 2 : 3 + (n - 2) % 4;
        const std::string record = ",v=" + std::to_string(video) + ",t=";
        const std::string tail = std::string(",ring=") + (ring ? "yes" : "no") +
                                 ",video_type=" + contentTypeName(clip->contentType) + "\n";
        expectedResults += "n=" + std::to_string(n) + record + "0,l=" + level + tail;
        expectedLog += "Video " + std::to_string(video) + "\nInitial Step Size " + std::to_string(stepSize) +
                       "\nReset enhancement level to " + level + "\n";

        int64_t length = 120'000'000;
        std::string ended = "timer", planned = "120.000", faults = "faults=0";
        if (n == 1) {
            length = 20'000'000;
            ended = "Proceed";
            planned = "untimed";
        } else if (n == 3) {
            now += 10'500'000;
            spinUp(frame->controls().coarseLevelSpin);
            spinUp(frame->controls().fineLevelSpin);
            const std::string step = "n=3" + record + "10500,l=64.000000" + tail;
            expectedResults += step + step;  // the coarse step to 64, then the fine step that leaves it
        } else if (n == 5) {
            length = 45'200'000;
            ended = "early by Proceed";
        } else if (n == kTrialsPerRun) {
            // The player has taken trial 17's clip, then goes away: the trial's stop meets the loss.
            ASSERT_TRUE(waitFor([&] { return countOf(player.received(), "play\n") == kTrialsPerRun; }));
            player.stop();
            faults = "faults=1\tfault=lost the connection to the player: the player closed the connection";
        }
        now = start + length;
        if (n != 1 && n != 5) runTrialTimerOut();
        expectedTrials.push_back("trial=" + std::to_string(n) + "\tclip=" + std::to_string(video) +
                                 "\tsequence=1\tregion=" +
                                 (ring ? "ring, width 10; a corner 1 s in every 3 s" : "corner bottom left, x 100, y 0") +
                                 "\tstart=" + wall(start) + "\tend=" + wall(now) +
                                 "\tplanned_s=" + planned + "\tactual_s=" +
                                 (n == 1 ? "20.000" : n == 5 ? "45.200" : "120.000") + "\tdisplays=0\tended=" + ended + "\t" +
                                 faults);
    }
    const std::string status = statusText();
    EXPECT_NE(status.find("Trial 5 is still running: press Proceed again within 3 s to end it early.\n"),
              std::string::npos) << status;
    EXPECT_NE(status.find("Trial 5 ended early by Proceed, at 45.2 s of 120 s.\n"), std::string::npos) << status;
    EXPECT_NE(status.find("Run complete: all 17 trials are done.\n"), std::string::npos) << status;

    const std::string logPath = frame->runLogPath().utf8_string();
    closeFrame();  // the record's last line is written once the run is complete; closing adds nothing
    EXPECT_EQ(readWholeFile("S01"), expectedResults);
    EXPECT_EQ(readWholeFile(logPath), expectedLog);

    const std::string record = readWholeFile("S01.run");
    for (const char* line : {"run_record_format=2", "clip_check=no display had checked the clips", "program=KOVA Matrix Editor", "results_file=S01",
                             "subject_id=S01", "sequence=1", "player=localhost:4000", "player_answer=connected",
                             "logging=no", "L=1", "intra_row_1=1 1 1 2 2 2 1 1"})
        EXPECT_EQ(lineOf(record, line), line) << record;
    EXPECT_EQ(lineOf(record, "started="), "started=" + wall(9'000'000'000));
    EXPECT_EQ(lineOf(record, "data_folder="), "data_folder=" + workDir);
    EXPECT_EQ(lineOf(record, "section="), "section=" + sectionName);
    // The study it ran, named in the record and written out beside the results.
    EXPECT_EQ(lineOf(record, "study="), "study=built-in");
    EXPECT_EQ(lineOf(record, "study_digest="), "study_digest=" + studyDigest(builtInStudy()));
    EXPECT_EQ(lineOf(record, "study_file="), "study_file=S01.study");
    EXPECT_EQ(readWholeFile("S01.study"), studyText(builtInStudy()));
    // The loss is found by the stop that fails on it, or by the look at the link before it: one fault.
    std::vector<std::string> trials = linesStartingWith(record, "trial=");
    if (!trials.empty())
        if (const std::size_t at = trials.back().find(" at \"stop\""); at != std::string::npos) trials.back().erase(at, 10);
    EXPECT_EQ(trials, expectedTrials);
    EXPECT_EQ(linesStartingWith(record, "run_end="),
              std::vector<std::string>{"run_end=complete\ttrials=17\tat=" + wall(now)});
    EXPECT_EQ(record.substr(record.rfind('\n', record.size() - 2) + 1, 17), "run_end=complete\t");
}

// A running test trial is ended early only by a second press within 3 s of the first: the first
// asks (and leaves the trial's staircase alone), its double press is ignored, a press after 3 s
// asks again; a trial its timer has ended goes on at once.
TEST_F(ExperimentTest, EndingARunningTrialEarlyNeedsAConfirmingPress) {
    enterSubject("P07", "1");
    proceed();
    proceed();
    ASSERT_TRUE(panel()->trialFlow->testTrialRunning());
    std::string expected = statusText();
    frame->experimentValues().staircase.reversalCount = 2;
    const int64_t asked = pressMs + 5000;
    const std::string ask = "Trial 2 is still running: press Proceed again within 3 s to end it early.\n";
    struct Press {
        int64_t afterAskMs;
        int32_t trialAfter;
        std::string line;  // the status line of a press that starts nothing
    };
    const Press presses[] = {
        {0, 2, ask},
        {400, 2, "Proceed ignored: pressed again within 1 s (a double press); press once more to end trial 2 early.\n"},
        {3001, 2, ask},  // too late for the first: it asks again
        {3001 + 1500, 3, {}},
    };
    for (const Press& press : presses) {
        SCOPED_TRACE(press.afterAskMs);
        pressProceedAt(asked + press.afterAskMs);
        EXPECT_EQ(panel()->trialFlow->run().trialNumber, press.trialAfter);
        if (!press.line.empty()) {
            expected += press.line;
            EXPECT_EQ(statusText(), expected);
            EXPECT_EQ(frame->experimentValues().staircase.reversalCount, 2) << "a press that only asks changes nothing";
        }
    }
    EXPECT_NE(statusText().find("Trial 2 ended early by Proceed, at "), std::string::npos) << statusText();
    EXPECT_EQ(frame->experimentValues().staircase.reversalCount, 0);
    const std::string ended = lineOf(readWholeFile("P07.run"), "trial=2\t");
    EXPECT_NE(ended.find("\tended=early by Proceed\t"), std::string::npos) << ended;

    // Trial 3 (plain) over by its timer: the next press starts trial 4 at once.
    expireTrialTimer();
    pressProceedAt(pressMs + 2000);
    EXPECT_EQ(panel()->trialFlow->run().trialNumber, 4);
}

// The results file is named once, at the run start: from then on the Subject ID cannot be changed.
// The Subject No. can (it takes effect from the next trial): the change is said and recorded.
TEST_F(ExperimentTest, TheSubjectIdIsFixedOnceTheRunHasStarted) {
    enterSubject("S01", "1");
    EXPECT_TRUE(panel()->subjectIdField->IsEnabled());
    proceed();
    EXPECT_FALSE(panel()->subjectIdField->IsEnabled());
    EXPECT_EQ(panel()->subjectIdField->GetValue(), "S01");
    type(panel()->subjectNoField, "7");
    proceed();
    EXPECT_NE(statusText().find("Sequence 7 from trial 2 on\n"), std::string::npos) << statusText();
    EXPECT_EQ(readWholeFile("S01").rfind("sID=S01\nsequence=1\nn=1,v=10,", 0), 0u);
    EXPECT_NE(readWholeFile("S01").find("\nn=2,v=" + std::to_string(SequenceTable[6].videos[1]) + ","),
              std::string::npos);
    const std::string change = lineOf(readWholeFile("S01.run"), "sequence_change=");
    EXPECT_EQ(change.rfind("sequence_change=7\tfrom_trial=2\tat=", 0), 0u) << change;
}

// Enter in a subject field starts the run; once it has started, Enter there, and Enter or Space on
// the focused Proceed button, start nothing. F5 still presses Proceed (and needs its confirmation
// while a test trial runs). Keys through the X server, as the operator types them.
TEST_F(ExperimentTest, EnterPressesProceedOnlyBeforeTheFirstTrial) {
    ASSERT_TRUE(waitFor([&] { return panel()->subjectNoField->IsShownOnScreen(); }));
    pumpEvents(200);
    enterSubject("S02", "1");
    wxUIActionSimulator keys;
    keys.MouseMove(frame->ClientToScreen(wxPoint(300, 300)));  // the keyboard goes where the pointer is
    pumpEvents(50);
    panel()->subjectNoField->SetFocus();
    pumpEvents(50);
    keys.Char(WXK_RETURN);
    ASSERT_TRUE(waitFor([&] { return panel()->trialFlow->run().trialNumber == 1; }));

    panel()->pressClock = [] { return monotonicMilliseconds() + 10'000; };  // no double press
    for (wxWindow* focus : std::initializer_list<wxWindow*>{panel()->subjectNoField, panel()->proceedButton}) {
        focus->SetFocus();
        pumpEvents(50);
        keys.Char(WXK_RETURN);
        keys.Char(WXK_NUMPAD_ENTER);
        if (focus == panel()->proceedButton) keys.Char(' ');
        // A step after the keys: once it is taken, so were they (the window takes keys in order).
        const double before = frame->enhancementState().levelL;
        keys.Char(WXK_PAGEUP);
        ASSERT_TRUE(waitFor([&] { return frame->enhancementState().levelL != before; }));
        EXPECT_EQ(panel()->trialFlow->run().trialNumber, 1) << focus->GetName();
    }
    keys.Char(WXK_F5);
    EXPECT_TRUE(waitFor([&] { return panel()->trialFlow->run().trialNumber == 2; }));
}

}  // namespace kova::test
