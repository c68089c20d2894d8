// The control window in experiment mode, with the player simulator listening on the player's port
// when a test wants one, and the operator's actions on the experiment panel.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <wx/msgdlg.h>
#include <wx/testing.h>

#include "FrameFixture.h"
#include "ui/experiment/ExperimentPanel.h"
#include "core/experiment/PlayerCommands.h"

extern char** environ;

namespace kova::test {

inline std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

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
        std::string pattern = (std::filesystem::temp_directory_path() / "kova_player_XXXXXX").string();
        if (!::mkdtemp(pattern.data())) return fail("no temporary folder");
        dir_ = pattern;
        const std::string portText = std::to_string(port), raw = dir_ + "/raw", log = dir_ + "/log";
        std::vector<std::string> args = {KOVA_PLAYER_SIM_PATH, "--port", portText, "--raw", raw, "--log", log};
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) return fail("cannot start " + args[0]);
        for (int i = 0; i < 500; ++i) {
            if (fileText(log).find("# listening") != std::string::npos) return true;
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return fail("the simulator ended: port " + portText + " is in use?");
            }
            ::usleep(10000);
        }
        return fail("the simulator does not listen");
    }

    void stop() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
            pid_ = -1;
        }
        if (!dir_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(dir_, ignored);
            dir_.clear();
        }
    }

    // Everything received so far, byte for byte.
    std::string received() const { return fileText(dir_ + "/raw"); }

    // The received lines with their arrival times (ms since the simulator started).
    std::vector<Line> lines() const {
        std::vector<Line> result;
        std::istringstream in(fileText(dir_ + "/log"));
        std::string line;
        while (std::getline(in, line)) {
            const std::size_t space = line.find(' ');
            if (space == std::string::npos || line.compare(space + 1, 2, "# ") == 0) continue;
            result.push_back({std::atoll(line.c_str()), line.substr(space + 1)});
        }
        return result;
    }

    bool sawEvent(const std::string& event) const {
        return fileText(dir_ + "/log").find("# " + event) != std::string::npos;
    }

    std::string problem;

private:
    bool fail(const std::string& why) {
        problem = why;
        return false;
    }

    pid_t pid_ = -1;
    std::string dir_;
};

class ExperimentTest : public ExperimentFrameTest {
protected:
    void SetUp() override {
        ExperimentFrameTest::SetUp();
        pumpEvents(100);
    }
    ExperimentPanel* panel() const { return frame->experimentPanel; }
    void enterSubject(const wxString& id, const wxString& number) {
        panel()->subjectIdField->SetValue(id);
        panel()->subjectNoField->SetValue(number);
    }
    void proceed() { click(panel()->proceedButton); }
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
