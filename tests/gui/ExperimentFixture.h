// The control window in experiment mode, with the player simulator listening on the player's port
// when a test wants one, and the operator's actions on the experiment panel.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <wx/msgdlg.h>
#include <wx/testing.h>

#include "FrameFixture.h"
#include "ui/experiment/ExperimentPanel.h"
#include "core/experiment/PlayerCommands.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TestFiles.h"

namespace kova::test {

// Answers the panel's message box with OK after checking its text and caption.
class ExpectMessageBox : public wxExpectModalBase<wxMessageDialog, ExpectMessageBox> {
public:
    explicit ExpectMessageBox(const wxString& text) : text_(text) {}

protected:
    int OnInvoked(wxMessageDialog* dialog) const override {
        EXPECT_EQ(dialog->GetMessage().utf8_string(), text_.utf8_string());
        EXPECT_EQ(dialog->GetCaption(), "Message");
        EXPECT_TRUE(dialog->GetMessageDialogStyle() & wxOK);
        return wxID_OK;
    }

private:
    wxString text_;
};

// kova-player-sim as a child process: it prints every line it receives with its arrival time and
// keeps the exact bytes.
class PlayerSimulator {
public:
    struct Line {
        long long ms;
        std::string text;
    };

    PlayerSimulator() = default;
    PlayerSimulator(const PlayerSimulator&) = delete;
    PlayerSimulator& operator=(const PlayerSimulator&) = delete;
    ~PlayerSimulator() { stop(); }

    // Starts listening on 127.0.0.1:port; false (with the reason in `problem`) when it cannot.
    bool start(int port = kPlayerPort) {
        dir_ = std::make_unique<TemporaryDirectory>("player");
        if (dir_->path().empty()) return fail("no temporary folder");
        const std::string portText = std::to_string(port);
        process_ = std::make_unique<ChildProcess>(
            KOVA_PLAYER_SIM_PATH, std::vector<std::string>{"--port", portText, "--raw", file("raw"), "--log", file("log")},
            ChildProcess::outputDiscarded());
        if (!process_->started()) return fail(std::string("cannot start ") + KOVA_PLAYER_SIM_PATH);
        for (int i = 0; i < 6000; ++i) {  // a minute at most: the bound only limits a failing start
            if (readWholeFile(file("log")).find("# listening") != std::string::npos) return true;
            if (process_->ended()) return fail("the simulator ended: port " + portText + " is in use?");
            ::usleep(10000);
        }
        return fail("the simulator does not listen");
    }

    void stop() {
        if (process_) process_->stop(SIGTERM);
        process_.reset();
        dir_.reset();
    }

    // Everything received so far, byte for byte.
    std::string received() const { return readWholeFile(file("raw")); }

    // The received lines with their arrival times (ms since the simulator started).
    std::vector<Line> lines() const {
        std::vector<Line> result;
        std::istringstream in(readWholeFile(file("log")));
        std::string line;
        while (std::getline(in, line)) {
            const std::size_t space = line.find(' ');
            if (space == std::string::npos || line.compare(space + 1, 2, "# ") == 0) continue;
            result.push_back({std::atoll(line.c_str()), line.substr(space + 1)});
        }
        return result;
    }

    bool sawEvent(const std::string& event) const {
        return readWholeFile(file("log")).find("# " + event) != std::string::npos;
    }

    std::string problem;

private:
    bool fail(const std::string& why) {
        problem = why;
        return false;
    }
    std::string file(const std::string& name) const { return dir_ ? dir_->file(name) : std::string(); }

    std::unique_ptr<TemporaryDirectory> dir_;
    std::unique_ptr<ChildProcess> process_;
};

class ExperimentTest : public ExperimentFrameTest {
protected:
    void SetUp() override {
        ExperimentFrameTest::SetUp();
        pumpEvents(100);
        answerStartAnyway(true);
    }
    ExperimentPanel* panel() const { return frame->controls().experimentPanel; }
    // The answer the operator gives when the set-up check found problems before the first trial (a
    // rehearsal without a display or a remote control starts anyway); the questions asked are kept.
    void answerStartAnyway(bool start) {
        panel()->askStartAnyway = [this, start](const std::string& question) {
            startQuestions.push_back(question);
            return start;
        };
    }
    std::vector<std::string> startQuestions;
    void enterSubject(const wxString& id, const wxString& number) {
        panel()->subjectIdField->SetValue(id);
        panel()->subjectNoField->SetValue(number);
    }
    // The operator of these tests presses Proceed seconds apart, on a clock of the test's own (a
    // panel made again gets it too), and confirms with a second press when a test trial is still
    // running; a double press and the confirmation are tested apart, with pressMs set by hand.
    void proceed() {
        const bool running = panel()->trialFlow->testTrialRunning();
        pressMs += 2 * kProceedRepeatMs;
        pressProceedAt(pressMs);
        if (running) pressProceedAt(pressMs + kEarlyEndConfirmMs / 2);
    }
    void pressProceedAt(int64_t ms) {
        pressMs = ms;
        panel()->pressClock = [this] { return pressMs; };
        click(panel()->proceedButton);
    }
    int64_t pressMs = 0;
    // One expiry of the trial timer, delivered through the panel's event table.
    void expireTrialTimer() {
        wxTimerEvent event(panel()->trialTimer);
        panel()->ProcessWindowEvent(event);
    }
    std::string statusText() const { return panel()->statusView->GetValue().utf8_string(); }
    std::string resultsText() const { return panel()->resultsView->GetValue().utf8_string(); }
};

// The player simulator listens on the player's port before the window is built.
class PlayerExperimentTest : public ExperimentTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(player.start()) << player.problem;
        ExperimentTest::SetUp();
    }
    void TearDown() override {
        ExperimentTest::TearDown();
        player.stop();
    }
    // Waits until the simulator has received `bytes` bytes in all.
    bool waitForBytes(std::size_t bytes) {
        return waitFor([&] { return player.received().size() >= bytes; });
    }

    PlayerSimulator player;
};

}  // namespace kova::test
