// The window's watch over the displays, with this test process as the display (its report next to
// the window's section, as the player writes it): the status line of the matrix editor, and the
// status view of the experiment panel during a trial, say in red what keeps the subject from seeing
// the current weights, and say it when it is right again.
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>

#include <wx/statusbr.h>

#include "ExperimentFixture.h"
#include "core/publish/DisplayReport.h"
#include "core/publish/DisplayTrust.h"
#include "decoder/DisplayReporter.h"
#include "tests/support/ChildProcess.h"

namespace kova::test {
namespace {

// This process as a display reading the given section.
struct Display {
    Display(const std::string& besideSection, const std::string& readSection, bool showsClips) {
        std::error_code error;
        reporter = DisplayReporter::create(besideSection, "kova-player", showsClips, error);
        EXPECT_NE(reporter, nullptr) << error.message();
        source = std::make_unique<WeightSource>(WeightSource::forSection(readSection));
    }
    // One read of the weights, and, when asked, a picture shown with them.
    void read(bool picture = false) {
        source->poll();
        const int64_t now = monotonicMilliseconds();
        reporter->weightsRead(*source, now);
        if (picture) reporter->pictureShown("frame 1", now);
    }
    std::unique_ptr<DisplayReporter> reporter;
    std::unique_ptr<WeightSource> source;
};

std::string label() {
    return "Display kova-player (pid " + std::to_string(::getpid()) + ", user " + userName(::geteuid()) + ")";
}

class EditorDisplayTest : public FrameTest {
protected:
    std::string statusLine() const { return frame->statusLineText().utf8_string(); }
    bool statusLineRed() const { return frame->GetStatusBar() && frame->GetStatusBar()->GetForegroundColour() == wxColour(190, 0, 0); }
};

TEST_F(EditorDisplayTest, TheStatusLineSaysWhatTheDisplayAppliesAndWhyNot) {
    Display wrong(sectionName, sectionName + "_elsewhere", false);
    const std::string expected =
        label() + " has not applied any weights: section " + sectionName + "_elsewhere does not exist";
    EXPECT_TRUE(waitFor([&] {
        wrong.read();
        return statusLine().rfind(expected, 0) == 0;
    })) << statusLine();
    EXPECT_TRUE(statusLineRed());
    wrong.reporter.reset();
    EXPECT_TRUE(waitFor([&] { return statusLine() == label() + " has gone"; })) << statusLine();

    Display right(sectionName, sectionName, false);
    frame->publish();
    EXPECT_TRUE(waitFor([&] {
        right.read();
        return statusLine() == label() + ": applying the current weights";
    })) << statusLine();
    EXPECT_FALSE(statusLineRed());
    // A display that stops reading falls out of step with the next publication.
    spinUp(frame->controls().coarseLevelSpin);
    EXPECT_TRUE(waitFor([&] {
        return statusLine() == label() + " has not applied the current weights for 3 s: it has stopped reading the weights";
    })) << statusLine();
    EXPECT_TRUE(statusLineRed());
}

TEST_F(ExperimentTest, ADisplayShowingNoPictureDuringATrialIsSaidInRed) {
    Display player(sectionName, sectionName, true);
    enterSubject("S03_display", "1");
    proceed();  // the training trial
    const std::string noPicture = label() + " has shown no picture for 3 s (trial 1)";
    EXPECT_TRUE(waitFor([&] {
        player.read();
        return statusText().find(noPicture) != std::string::npos;
    })) << statusText();
    EXPECT_TRUE(waitFor([&] {
        player.read(true);
        return statusText().find(noPicture + "\n" + label() + ": applying the current weights\n") != std::string::npos;
    })) << statusText();
    EXPECT_EQ(countOf(statusText(), noPicture), 1) << statusText();
}

// Another user's report next to the window's section, made by the real player run as the user
// nobody: said once as ignored, while this process's own report beside it is judged look after
// look; the set-up check's displays are this one alone.
TEST_F(ExperimentTest, AnotherUsersReportIsIgnoredAndSaidOnce) {
#ifndef KOVA_PLAYER_PATH
    GTEST_SKIP() << "the player stand-in is not built";
#else
    if (::geteuid() != 0 || ::access("/usr/sbin/runuser", X_OK) != 0)
        GTEST_SKIP() << "needs root and runuser to run the player as the user nobody";
    struct stat shm {};
    if (::stat("/dev/shm", &shm) != 0 || (shm.st_mode & S_IWOTH) == 0)
        GTEST_SKIP() << "needs /dev/shm open to every user (mode 1777, as on an ordinary system): nobody's player "
                        "reports there";
    ChildProcess other("/usr/sbin/runuser",
                       {"-u", "nobody", "--", KOVA_PLAYER_PATH, "--headless", "--port", "0", "--section", sectionName},
                       ChildProcess::outputDiscarded());
    ASSERT_TRUE(other.started());
    const std::string ignored = "ignored: a report of user nobody";
    EXPECT_TRUE(waitFor([&] { return statusText().find(ignored) != std::string::npos; })) << statusText();

    Display own(sectionName, sectionName, true);
    frame->publish();
    EXPECT_TRUE(waitFor([&] {
        own.read(true);
        return statusText().find(label() + ": applying the current weights") != std::string::npos;
    }, 15000)) << statusText();
    const std::string said = statusText();
    EXPECT_EQ(said.find(ignored), said.rfind(ignored)) << said;
    const std::vector<DisplayLine> displays = frame->displayLines();
    ASSERT_EQ(displays.size(), 1u);
    EXPECT_EQ(displays[0].text, label() + ": applying the current weights");
    static_cast<void>(other.stop(SIGTERM));  // runuser passes the signal on and ends by it
#endif
}

}  // namespace
}  // namespace kova::test
