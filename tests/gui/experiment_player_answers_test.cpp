// The experiment window against the real player stand-in (kova-player, headless, on the player's
// port, clips made with the ffmpeg tool): the player's answers that mean a trial is not shown reach
// the status view in red, with its display report; a player killed mid-run is said, the trial
// started meanwhile is said, and once the player is back the next trial's commands arrive whole. The
// faults said go into the run record's line of their trial, and nowhere into the results file or
// the run log.
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>

#include <wx/uiaction.h>

#include "ExperimentFixture.h"
#include "core/experiment/TrialTables.h"
#include "core/publish/DisplayTrust.h"

namespace kova::test {
namespace {

#ifdef KOVA_PLAYER_PATH

bool haveFfmpeg() { return std::system("command -v ffmpeg >/dev/null 2>&1") == 0; }

class StandInAnswersTest : public ExperimentTest {
protected:
    void SetUp() override {
        if (!haveFfmpeg()) GTEST_SKIP() << "needs the ffmpeg command-line tool (Debian package ffmpeg)";
        ExperimentTest::SetUp();
        std::filesystem::create_directories("C:/video");
    }
    void TearDown() override {
        if (player) player->stop(SIGTERM);
        ExperimentTest::TearDown();
    }
    // A clip of the given length below the working folder ("./": ffmpeg reads "C:" as a protocol).
    static void makeClip(int video, int seconds) {
        const std::string command = "ffmpeg -nostdin -loglevel error -f lavfi -i testsrc=duration=" +
                                    std::to_string(seconds) + ":size=32x32:rate=25 -c:v mpeg2video -g 25 -f vob -y "
                                    "./C:/video/" + std::to_string(video) + ".VOB";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    // kova-player on the player's port, working in folder (its clips below it), the bytes of each
    // connection kept in rawFolder.
    void startPlayer(const std::string& folder, const std::string& rawFolder) {
        std::filesystem::create_directories(rawFolder);
        const std::string here = std::filesystem::current_path().string();
        ASSERT_EQ(::chdir(folder.c_str()), 0);
        player = std::make_unique<ChildProcess>(
            KOVA_PLAYER_PATH,
            std::vector<std::string>{"--headless", "--section", sectionName, "--log", "/dev/null", "--raw", rawFolder},
            ChildProcess::outputDiscarded());
        ASSERT_EQ(::chdir(here.c_str()), 0);
        ASSERT_TRUE(player->started());
        ASSERT_TRUE(waitFor([&] { return panel()->playerClient->connected(); })) << statusText();
    }
    bool statusSays(const std::string& text) {
        return waitFor([&] { return statusText().find(text) != std::string::npos; });
    }
    std::string viewText() const { return panel()->setupCheckView->GetValue().utf8_string(); }
    std::string displayLabel() const {
        return "Display kova-player (pid " + std::to_string(player->pid()) + ", user " + userName(::geteuid()) + ")";
    }

    std::unique_ptr<ChildProcess> player;
};

TEST_F(StandInAnswersTest, APlayerInTheWrongFolderIsSaidBeforeAndDuringTheFirstTrial) {
    std::filesystem::create_directory("elsewhere");
    startPlayer("elsewhere", workDir + "/raw");
    enterSubject("S04_folder", "1");
    // The set-up check has the player's clip check before anything is played.
    EXPECT_TRUE(waitFor([&] {
        const std::vector<CheckLine> lines = panel()->checkSetup();
        return lines[2].text.rfind("Clips: 17 of 17 clips not usable: C:/video/10.VOB is missing", 0) == 0;
    }));
    proceed();
    ASSERT_EQ(startQuestions.size(), 1u);
    EXPECT_NE(startQuestions[0].find("- Clips: 17 of 17 clips not usable"), std::string::npos) << startQuestions[0];
    EXPECT_TRUE(statusSays("Trial 1 is not being shown: the player says \"add: cannot open C:/video/10.VOB: No such file "
                           "or directory\"\n")) << statusText();
    EXPECT_TRUE(statusSays(displayLabel() + ": cannot open C:/video/10.VOB: No such file or directory (trial 1)\n"))
        << statusText();
    EXPECT_EQ(panel()->playerFaults().size(), 1u);
    EXPECT_EQ(panel()->playerFaults()[0].trial, 1);
}

// The trials whose clips the player cannot open: its answer is kept in the run record's line of its
// trial, once, and so is its display's red line; the results file and the run log hold exactly their
// own lines, none of it.
// F6 has the player check its clips again and the Clips line follows its answer, either way: a clip
// put back makes it better, a clip taken away makes it worse. The red line says how to check again.
TEST_F(StandInAnswersTest, F6HasThePlayerCheckItsClipsAgain) {
    startPlayer(".", workDir + "/raw");
    const auto clips = [this] { return panel()->checkSetup()[2].text; };
    const auto clipsBecome = [&](const std::string& start) {
        return waitFor([&] { return clips().rfind(start, 0) == 0; });
    };
    ASSERT_TRUE(clipsBecome("Clips: 17 of 17 clips not usable: C:/video/10.VOB is missing")) << clips();
    EXPECT_TRUE(clips().ends_with("; F6 checks again")) << clips();
    wxUIActionSimulator keys;
    panel()->subjectIdField->SetFocus();
    pumpEvents(50);

    makeClip(kTrainingVideo, 2);  // the training clip has no length to reach
    keys.Char(WXK_F6);
    EXPECT_TRUE(clipsBecome("Clips: 16 of 17 clips not usable: ")) << clips();
    EXPECT_NE(viewText().find("[!!] Clips: 16 of 17"), std::string::npos) << viewText();
    std::filesystem::remove("C:/video/" + std::to_string(kTrainingVideo) + ".VOB");
    keys.Char(WXK_F6);
    EXPECT_TRUE(clipsBecome("Clips: 17 of 17 clips not usable: ")) << clips();
}

TEST_F(StandInAnswersTest, ClipsThePlayerCannotOpenAreInTheRunRecordsTrialLines) {
    std::filesystem::create_directory("elsewhere");
    startPlayer("elsewhere", workDir + "/raw");
    toggle(frame->controls().loggingCheck);  // off: the run log then holds only what is written whatever it says
    enterSubject("S08_record", "1");
    const SequenceRow& sequence = SequenceTable[0];
    const std::string video2 = std::to_string(sequence.videos[1]);
    const auto answer = [](const std::string& video) {
        return "not shown: the player says \"add: cannot open C:/video/" + video + ".VOB: No such file or directory\"";
    };
    const auto report = [this](const std::string& video, int trial) {
        return displayLabel() + ": cannot open C:/video/" + video + ".VOB: No such file or directory (trial " +
               std::to_string(trial) + ")";
    };
    proceed();
    ASSERT_TRUE(statusSays("Trial 1 is not being shown: the player says \"add: cannot open")) << statusText();
    ASSERT_TRUE(statusSays(report("10", 1))) << statusText();
    proceed();
    ASSERT_TRUE(statusSays("Trial 2 is not being shown: the player says \"add: cannot open C:/video/" + video2))
        << statusText();
    ASSERT_TRUE(statusSays(report(video2, 2))) << statusText();
    const std::string logPath = frame->runLogPath().utf8_string();
    closeFrame();

    const std::string record = readWholeFile("S08_record.run");
    std::vector<std::string> trials;
    for (std::size_t at = record.find("\ntrial="); at != std::string::npos; at = record.find("\ntrial=", at + 1))
        trials.push_back(record.substr(at + 1, record.find('\n', at + 1) - at - 1));
    ASSERT_EQ(trials.size(), 2u) << record;
    EXPECT_NE(trials[0].find("\tended=Proceed\tfaults="), std::string::npos) << trials[0];
    EXPECT_NE(trials[0].find("\tfault=" + answer("10")), std::string::npos) << trials[0];
    EXPECT_NE(trials[0].find("\tfault=" + report("10", 1)), std::string::npos) << trials[0];
    EXPECT_EQ(countOf(trials[0], "the player says"), 1) << "said once a trial: " << trials[0];
    EXPECT_NE(trials[1].find("\tended=window closed\tfaults="), std::string::npos) << trials[1];
    EXPECT_NE(trials[1].find("\tfault=" + answer(video2)), std::string::npos) << trials[1];
    EXPECT_NE(trials[1].find("\tfault=" + report(video2, 2)), std::string::npos) << trials[1];

    // The results file as it always was; each start record's trial clock reading read back as it is.
    std::string results;
    std::istringstream file(readWholeFile("S08_record"));
    for (std::string line; std::getline(file, line);) {
        const std::size_t clock = line.find(",t=");
        const std::size_t next = clock == std::string::npos ? clock : line.find(',', clock + 3);
        results += (next == std::string::npos ? line : line.substr(0, clock + 3) + "T" + line.substr(next)) + "\n";
    }
    EXPECT_EQ(results, "sID=S08_record\nsequence=1\nn=1,v=10,t=T,l=0.000000,ring=yes,video_type=" +
                           std::string(contentTypeName(findClip(10)->contentType)) + "\nn=2,v=" + video2 +
                           ",t=T,l=-20.000000,ring=no,video_type=" +
                           contentTypeName(findClip(sequence.videos[1])->contentType) + "\n");
    EXPECT_EQ(readWholeFile(logPath),
              "Could not connect to Remote Control ServerLogging turned to 0\n\nsID=S08_record\nsequence=1\n"
              "Video 10\nInitial Step Size 2\nReset enhancement level to 0.000000\n"
              "Video " + video2 + "\nInitial Step Size 3\nReset enhancement level to -20.000000\n");
}

TEST_F(StandInAnswersTest, AClipTooShortForItsSeekOrItsTimeIsSaid) {
    makeClip(10, 2);
    makeClip(21, 2);
    startPlayer(workDir, workDir + "/raw");
    enterSubject("S05_short", "1");
    proceed();
    // The training clip ends too: it has no time of its own, so its end is a trial not shown.
    EXPECT_TRUE(statusSays("Trial 1 is not being shown, ")) << statusText();
    proceed();  // video 21 from its second 319
    EXPECT_TRUE(statusSays("Trial 2 is not being shown: the player says \"seek 319 s is past the end of "
                           "C:/video/21.VOB (")) << statusText();
    // The seek's answer, and the end that followed it.
    EXPECT_TRUE(waitFor([&] { return countOf(statusText(), "Trial 2 is not being shown") == 2; })) << statusText();
    // Trial 1's line in the run record names the display that showed its clip, with the route.
    const std::string record = readWholeFile("S05_short.run");
    const std::size_t trial1 = record.find("\ntrial=1\t");
    ASSERT_NE(trial1, std::string::npos) << record;
    const std::string line = record.substr(trial1 + 1, record.find('\n', trial1 + 1) - trial1 - 1);
    EXPECT_NE(line.find("\tdisplays=1\tdisplay=" + displayLabel() + ", exact route\tended=Proceed\t"),
              std::string::npos) << line;
    EXPECT_NE(line.find("\tregion=ring, width 10; a corner 1 s in every 3 s\t"), std::string::npos) << line;
}

TEST_F(StandInAnswersTest, APlayerKilledAndStartedAgainMidRunGetsTheNextTrialWhole) {
    makeClip(10, 30);
    startPlayer(workDir, workDir + "/raw1");
    enterSubject("S06_killed", "1");
    proceed();
    const std::string gone = displayLabel() + " has gone";
    // A display is said to have gone only once the watch has said a line for it.
    ASSERT_TRUE(statusSays(displayLabel())) << statusText();
    player->stop(SIGKILL);
    EXPECT_TRUE(statusSays("Lost the connection to VLC: ")) << statusText();
    EXPECT_TRUE(statusSays(gone)) << statusText();
    proceed();  // trial 2 while the player is down
    EXPECT_TRUE(statusSays("Trial 2: the commands did not reach VLC (VLC is not connected): the subject sees no clip\n"))
        << statusText();
    startPlayer(workDir, workDir + "/raw2");
    EXPECT_TRUE(statusSays(kPlayerBackLine)) << statusText();
    proceed();  // trial 3: video 22 from its second 439
    const std::string trial3 = "stop\nadd C:/video/22.VOB\npause\nseek 0439\nplay\n";
    EXPECT_TRUE(waitFor([&] { return readWholeFile(workDir + "/raw2/connection-1.raw").size() >= trial3.size(); }));
    EXPECT_EQ(readWholeFile(workDir + "/raw2/connection-1.raw"), trial3);
    EXPECT_EQ(countOf(statusText(), gone), 1) << statusText();
}

#endif

}  // namespace
}  // namespace kova::test
