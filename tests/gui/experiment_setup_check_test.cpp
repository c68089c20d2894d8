// The set-up check in the experiment panel, with real parts made ready one after another and then
// failing in turn: the player simulator on the player's port, a display report (this test process
// plays the display, reading the section as the player does), a listener on the remote-control port,
// a small disk for the results, the Subject ID's file. And the question before the first trial when a
// line is red: asked once, through the real message box.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "ExperimentFixture.h"
#include "core/experiment/PreRunCheck.h"
#include "core/publish/DisplayReport.h"
#include "core/publish/DisplayTrust.h"
#include "decoder/DisplayReporter.h"
#include "tests/support/SmallTmpfs.h"

namespace kova::test {
namespace {

// A listener on the remote-control port that takes every connection the window makes.
class RemoteListener {
public:
    RemoteListener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(8765);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd_, 4) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~RemoteListener() {
        hangUp();
        if (fd_ >= 0) ::close(fd_);
    }
    bool listening() const { return fd_ >= 0; }
    // Takes a waiting connection, if any (never blocks).
    bool accept() {
        const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) return false;
        hangUp();
        client_ = client;
        return true;
    }
    void hangUp() {
        if (client_ >= 0) ::close(client_);
        client_ = -1;
    }

private:
    int fd_ = -1;
    int client_ = -1;
};

class SetupCheckTest : public ExperimentTest {
protected:
    void TearDown() override {
        display.reset();
        ExperimentTest::TearDown();
    }
    // The line of one item as the panel shows it now (the check made again, as F6 does).
    CheckLine line(CheckItem item) {
        for (const CheckLine& l : panel()->checkSetup())
            if (l.item == item) return l;
        return {};
    }
    // Waits until the item's line is good (or bad), the display reading and reporting meanwhile.
    bool lineBecomes(CheckItem item, bool ok) {
        return waitFor([&] {
            keepDisplayReading();
            return line(item).ok == ok;
        });
    }
    // This process as a display: its report next to the window's section.
    void startDisplay() {
        std::error_code error;
        display = DisplayReporter::create(sectionName, "kova-player", true, error);
        ASSERT_NE(display, nullptr) << error.message();
        source = std::make_unique<WeightSource>(WeightSource::forSection(sectionName));
    }
    void keepDisplayReading() {
        if (!display) return;
        source->poll();
        display->weightsRead(*source, monotonicMilliseconds());
    }
    std::string viewText() const { return panel()->setupCheckView->GetValue().utf8_string(); }

    std::unique_ptr<DisplayReporter> display;
    std::unique_ptr<WeightSource> source;
};

TEST_F(SetupCheckTest, EachLineTurnsGoodWhenItsPartIsReadyAndBadWhenItFails) {
    // Nothing is ready but the disk: every other line says what to do.
    std::vector<CheckLine> lines = panel()->checkSetup();
    ASSERT_EQ(lines.size(), 7u);
    for (const CheckLine& l : lines) EXPECT_EQ(l.ok, l.item == CheckItem::room) << l.text;
    EXPECT_NE(viewText().find("[!!] Player: not connected: start kova-vlc"), std::string::npos) << viewText();
    EXPECT_NE(viewText().find("[ok] Free space: "), std::string::npos) << viewText();

    PlayerSimulator player;
    ASSERT_TRUE(player.start()) << player.problem;
    EXPECT_TRUE(lineBecomes(CheckItem::player, true));  // tried again in the background
    EXPECT_NE(statusText().find(kPlayerConnectedLine), std::string::npos) << statusText();
    startDisplay();
    frame->publish();
    EXPECT_TRUE(lineBecomes(CheckItem::display, true)) << line(CheckItem::display).text;
    display->clipsChecked(true, "all 17 clips ready", monotonicMilliseconds());
    EXPECT_TRUE(lineBecomes(CheckItem::clips, true)) << line(CheckItem::clips).text;
    RemoteListener remote;
    ASSERT_TRUE(remote.listening());
    EXPECT_TRUE(waitFor([&] { return remote.accept(); }));
    EXPECT_TRUE(lineBecomes(CheckItem::remote, true));
    std::ofstream("S01_taken") << "an earlier run";
    enterSubject("S01_check", "1");
    for (const CheckLine& l : panel()->checkSetup()) EXPECT_TRUE(l.ok) << l.text;

    // Then each fails in turn, the others staying good, and comes back.
    enterSubject("S01_taken", "1");
    EXPECT_FALSE(line(CheckItem::subject).ok);
    enterSubject("S01_check", "1");
    display->clipsChecked(false, "1 of 17 clips not usable: C:/video/21.VOB is missing", monotonicMilliseconds());
    EXPECT_TRUE(lineBecomes(CheckItem::clips, false));
    EXPECT_NE(line(CheckItem::clips).text.find("C:/video/21.VOB is missing"), std::string::npos);
    display->clipsChecked(true, "all 17 clips ready", monotonicMilliseconds());
    remote.hangUp();
    EXPECT_TRUE(lineBecomes(CheckItem::remote, false));
    EXPECT_TRUE(waitFor([&] { return remote.accept(); }));
    EXPECT_TRUE(lineBecomes(CheckItem::remote, true));
    display.reset();
    EXPECT_TRUE(lineBecomes(CheckItem::display, false));
    EXPECT_NE(statusText().find("Display kova-player (pid " + std::to_string(::getpid()) + ", user " +
                                userName(::geteuid()) + ") has gone"),
              std::string::npos) << statusText();
    player.stop();
    EXPECT_TRUE(lineBecomes(CheckItem::player, false));
    EXPECT_TRUE(line(CheckItem::room).ok);
    EXPECT_TRUE(line(CheckItem::subject).ok);
}

TEST_F(SetupCheckTest, TooLittleRoomForTheResultsIsALineOfItsOwn) {
    const std::string data = workDir + "/data";
    std::filesystem::create_directory(data);
    SmallTmpfs disk(data, 64 * 1024);
    if (!disk.mounted()) GTEST_SKIP() << disk.problem();
    ASSERT_EQ(::chdir(data.c_str()), 0);
    EXPECT_FALSE(line(CheckItem::room).ok);
    EXPECT_EQ(line(CheckItem::room).text.rfind("Free space: only ", 0), 0u) << line(CheckItem::room).text;
    ASSERT_TRUE(disk.resize(4 * 1024 * 1024));
    EXPECT_TRUE(line(CheckItem::room).ok) << line(CheckItem::room).text;
    ASSERT_EQ(::chdir(workDir.c_str()), 0);
}

// Each entry is judged on its own line: a Subject ID that names another folder leaves the free-space
// line good, a Subject No. outside 1..24 is red before Proceed refuses it. Once the run has started
// the view follows it by itself (no F6): the results file it made is where its results go, not a
// file that is "free" or "exists already".
TEST_F(SetupCheckTest, EachEntryHasItsOwnLineAndTheCheckFollowsTheRun) {
    enterSubject("no_such_folder/S01", "25");
    ASSERT_EQ(panel()->subjectIdField->GetValue(), "no_such_folder/S01");
    ASSERT_EQ(panel()->subjectNoField->GetValue(), "25");
    EXPECT_TRUE(line(CheckItem::room).ok) << line(CheckItem::room).text;
    EXPECT_FALSE(line(CheckItem::subject).ok);
    EXPECT_EQ(line(CheckItem::subjectNo).text, "Subject No.: \"25\" selects no sequence: type a number from 1 to 24");
    EXPECT_NE(viewText().find("[!!] Subject No.: \"25\" selects no sequence"), std::string::npos) << viewText();

    enterSubject("S05_run", "5");
    ASSERT_EQ(panel()->subjectNoField->GetValue(), "5");
    EXPECT_TRUE(line(CheckItem::subjectNo).ok);
    EXPECT_NE(viewText().find("[ok] Subject ID: the results file \"S05_run\" is free"), std::string::npos)
        << viewText();
    proceed();
    ASSERT_EQ(panel()->trialFlow->run().trialNumber, 1);
    const std::string running = "[ok] Subject ID: this run writes its results to \"S05_run\"";
    EXPECT_TRUE(waitFor([&] { return viewText().find(running) != std::string::npos; })) << viewText();
    EXPECT_EQ(viewText().find("is free"), std::string::npos) << viewText();
    EXPECT_EQ(viewText().find("exists already"), std::string::npos) << viewText();
    EXPECT_TRUE(line(CheckItem::room).ok) << line(CheckItem::room).text;
    // A number typed during the run is judged for the next trial.
    panel()->subjectNoField->SetValue("25");
    ASSERT_EQ(panel()->subjectNoField->GetValue(), "25");
    EXPECT_TRUE(waitFor([&] { return viewText().find("[!!] Subject No.: \"25\"") != std::string::npos; }))
        << viewText();
}

// The real message box, answered "Not yet" and then "Start anyway"; after that the run is never
// stopped for the check again.
class StartQuestion : public wxExpectModalBase<wxMessageDialog, StartQuestion> {
public:
    explicit StartQuestion(int answer) : answer_(answer) {}

protected:
    int OnInvoked(wxMessageDialog* dialog) const override {
        EXPECT_EQ(dialog->GetCaption(), "Set-up check");
        const std::string text = dialog->GetMessage().utf8_string();
        EXPECT_EQ(text.rfind("The set-up check found problems:\n- Player: not connected", 0), 0u) << text;
        EXPECT_NE(text.find("Start the run anyway?"), std::string::npos) << text;
        EXPECT_EQ(text.find("Subject ID"), std::string::npos) << text;
        return answer_;
    }

private:
    int answer_;
};

TEST_F(SetupCheckTest, AProblemBeforeTheFirstTrialIsAskedAboutOnce) {
    panel()->askStartAnyway = ExperimentPanel::askWithMessageBox;
    enterSubject("S02_question", "1");
    wxTEST_DIALOG(proceed(), StartQuestion(wxID_NO));
    EXPECT_EQ(panel()->trialFlow->run().trialNumber, 0);
    EXPECT_FALSE(std::filesystem::exists("S02_question"));  // nothing started: no results file
    wxTEST_DIALOG(proceed(), StartQuestion(wxID_YES));
    EXPECT_EQ(panel()->trialFlow->run().trialNumber, 1);
    proceed();  // no dialog: asked once
    EXPECT_EQ(panel()->trialFlow->run().trialNumber, 2);
}

}  // namespace
}  // namespace kova::test
