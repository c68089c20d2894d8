// The checks before a run: the clips of a folder (missing, not a regular file, not decoding, too
// short, with a decoder of the test's own making), and the set-up lines, each failing in turn.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "core/experiment/ClipCheck.h"
#include "core/experiment/PreRunCheck.h"
#include "core/experiment/TrialTables.h"
#include "tests/support/TestFiles.h"

namespace kova {
namespace {

class ClipFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir.path().empty());
        std::filesystem::create_directories(dir.path() / "C:" / "video");
        for (const ClipRow& row : ClipTable) {
            write(row.video, "clip");
            lengths[path(row.video)] = row.seekSeconds + 120.0;
        }
    }
    std::string path(int video) const { return dir.file("C:/video/" + std::to_string(video) + ".VOB"); }
    void write(int video, const std::string& text) const { std::ofstream(path(video)) << text; }
    // The test's decoder: a file decodes unless it holds "garbage", and lasts as long as `lengths` says.
    ClipProbe probe(const std::string& file) {
        std::ifstream in(file);
        std::string text;
        in >> text;
        if (text == "garbage") return {false, 0.0, "Invalid data found when processing input"};
        return {true, lengths[file], {}};
    }
    std::vector<ClipFinding> check() {
        return checkClips(dir.path().string(), [this](const std::string& file) { return probe(file); });
    }

    test::TemporaryDirectory dir{"clips"};
    std::map<std::string, double> lengths;
};

TEST_F(ClipFolderTest, AFolderOfWholeClipsIsReady) {
    const std::vector<ClipFinding> findings = check();
    EXPECT_TRUE(allClipsReady(findings));
    EXPECT_EQ(findings.size(), 17u);
    EXPECT_EQ(clipSummary(findings), "all 17 clips ready");
}

TEST_F(ClipFolderTest, EachKindOfBrokenClipIsFoundAndNamed) {
    std::filesystem::remove(path(22));
    lengths[path(21)] = 30.0;
    std::filesystem::remove(path(31));
    ASSERT_EQ(::mkfifo(path(31).c_str(), 0600), 0);  // never opened: the check must not block on it
    write(41, "garbage");
    lengths[path(10)] = 5.0;  // the training clip has no length to reach
    const std::vector<ClipFinding> findings = check();
    EXPECT_FALSE(allClipsReady(findings));
    std::map<int, ClipVerdict> verdicts;
    for (const ClipFinding& f : findings)
        if (f.verdict != ClipVerdict::ready) verdicts[f.video] = f.verdict;
    EXPECT_EQ(verdicts, (std::map<int, ClipVerdict>{{21, ClipVerdict::tooShort},
                                                    {22, ClipVerdict::missing},
                                                    {31, ClipVerdict::notRegular},
                                                    {41, ClipVerdict::doesNotDecode}}));
    EXPECT_EQ(clipSummary(findings),
              "4 of 17 clips not usable: C:/video/21.VOB lasts 30.0 s, needs 439.0 s; C:/video/22.VOB is missing; "
              "C:/video/31.VOB is not a regular file; and 1 more");
    EXPECT_NE(clipTable(findings).find("C:/video/41.VOB   317         -    437.0 s  DOES NOT DECODE: Invalid data found "
                                       "when processing input"),
              std::string::npos)
        << clipTable(findings);
    const std::string table = clipTable(findings);
    EXPECT_NE(table.find("C:/video/21.VOB   319    30.0 s    439.0 s  TOO SHORT"), std::string::npos) << table;
    EXPECT_NE(table.find("C:/video/10.VOB     0     5.0 s (training)  ready"), std::string::npos) << table;
}

SetupFacts goodSetup() {
    SetupFacts facts;
    facts.playerConnected = true;
    facts.remoteConnected = true;
    facts.displays = {{"/v.display.1", "Display kova-vlc (pid 1): applying the current weights", false}};
    facts.clipChecks = {{"Display kova-vlc (pid 1)", clipsCheckText(true, "all 17 clips ready")}};
    facts.subjectId = "S01_setup_check";
    facts.subjectNo = "1";
    facts.freeBytes = 50ull * 1024 * 1024;
    return facts;
}

TEST(PreRunCheckTest, EachLineFailsOnItsOwnWithWhatToDo) {
    test::TemporaryWorkDir work("setup");
    std::vector<CheckLine> lines = preRunCheck(goodSetup());
    ASSERT_EQ(lines.size(), 7u);
    for (const CheckLine& line : lines) EXPECT_TRUE(line.ok) << line.text;
    EXPECT_EQ(startAnywayQuestion(lines), "");

    std::ofstream("S02_exists") << "earlier run";
    struct Case {
        std::size_t line;
        std::function<void(SetupFacts&)> breakIt;
        const char* says;
    };
    for (const Case& c : std::vector<Case>{
             {0, [](SetupFacts& f) { f.playerConnected = false; }, "Player: not connected: start kova-vlc"},
             {1, [](SetupFacts& f) { f.displays.clear(); }, "Display: none says what it applies"},
             {1, [](SetupFacts& f) { f.displays[0] = {"/v", "Display x has not applied the current weights", true}; },
              "Display x has not applied"},
             {2, [](SetupFacts& f) { f.clipChecks.clear(); }, "Clips: no player has checked them"},
             {2, [](SetupFacts& f) { f.clipChecks[0].clips = clipsCheckText(false, "1 of 17 clips not usable: X"); },
              "Clips: 1 of 17 clips not usable: X (Display kova-vlc (pid 1)): put the whole clips in C:/video/"},
             {3, [](SetupFacts& f) { f.remoteConnected = false; }, "Remote control: not connected"},
             {4, [](SetupFacts& f) { f.freeBytes = 100 * 1024; }, "Free space: only 100 KiB for the results file"},
             {5, [](SetupFacts& f) { f.subjectId.clear(); }, "Subject ID: not typed yet"},
             {5, [](SetupFacts& f) { f.subjectId = "S02_exists"; }, "Subject ID: a results file \"S02_exists\" exists"},
             {5, [](SetupFacts& f) { f.subjectId = "a/b"; }, "Subject ID: \"a/b\" cannot be a file name"},
             {6, [](SetupFacts& f) { f.subjectNo.clear(); }, "Subject No.: not typed yet: type the subject's number, a number from 1 to 24"},
             {6, [](SetupFacts& f) { f.subjectNo = "25"; }, "Subject No.: \"25\" selects no sequence: type a number from 1 to 24"},
             {6, [](SetupFacts& f) { f.subjectNo = "-3"; }, "Subject No.: \"-3\" selects no sequence"},
             {6, [](SetupFacts& f) { f.subjectNo = "x7"; }, "Subject No.: \"x7\" selects no sequence"},
         }) {
        SetupFacts facts = goodSetup();
        c.breakIt(facts);
        lines = preRunCheck(facts);
        for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i].ok, i != c.line) << lines[i].text;
        EXPECT_EQ(lines[c.line].text.rfind(c.says, 0), 0u) << lines[c.line].text;
        // A red Clips line says how to have them checked again.
        if (c.line == 2) {
            EXPECT_TRUE(lines[c.line].text.ends_with("; F6 checks again")) << lines[c.line].text;
        }
        // The run start refuses a Subject ID or No. it cannot use whatever the answer: not asked about.
        EXPECT_EQ(startAnywayQuestion(lines).find("- " + lines[c.line].text) != std::string::npos, c.line < 5);
    }
    // What the Proceed press takes (as atoi would) the line takes too.
    for (const char* number : {"07", "3abc", " 24"}) {
        SetupFacts facts = goodSetup();
        facts.subjectNo = number;
        EXPECT_TRUE(preRunCheck(facts)[6].ok) << number;
    }
    SetupFacts facts = goodSetup();
    facts.subjectNo = "07";
    EXPECT_EQ(preRunCheck(facts)[6].text, "Subject No.: \"07\" selects sequence 7");
}

// Once the run has started its results file exists, made by the run: the Subject ID's line says
// where the results go instead of calling the file free (or taken). The Subject No.'s line says
// what the next trial will use.
TEST(PreRunCheckTest, DuringTheRunTheLinesSayWhatTheRunDoes) {
    test::TemporaryWorkDir work("setup_run");
    SetupFacts facts = goodSetup();
    facts.subjectId = "S01_running";
    std::ofstream("S01_running") << "sID=S01_running\n";
    facts.runStarted = true;
    facts.runSequence = 1;
    std::vector<CheckLine> lines = preRunCheck(facts);
    for (const CheckLine& line : lines) EXPECT_TRUE(line.ok) << line.text;
    EXPECT_EQ(lines[5].text, "Subject ID: this run writes its results to \"S01_running\"");
    EXPECT_EQ(lines[6].text, "Subject No.: \"1\" selects sequence 1");
    facts.subjectNo = "7";
    EXPECT_EQ(preRunCheck(facts)[6].text,
              "Subject No.: \"7\" selects sequence 7 from the next trial on (the run has used sequence 1)");
    facts.subjectNo = "25";
    EXPECT_FALSE(preRunCheck(facts)[6].ok) << "the next Proceed would be refused";
}

// A study the program was started with: its number of sequences bounds the Subject No., and the
// line names it; the built-in study is named nowhere (above).
TEST(PreRunCheckTest, AnotherStudysSequencesAndNameAreInTheSubjectNoLine) {
    test::TemporaryWorkDir work("setup_study");
    Study study = builtInStudy();
    study.name = "short";
    study.version = "2";
    study.sequences.resize(6);
    SetupFacts facts = goodSetup();
    facts.study = &study;
    facts.subjectNo = "6";
    EXPECT_EQ(preRunCheck(facts)[6].text, "Subject No.: \"6\" selects sequence 6 of the study \"short\" version 2");
    EXPECT_TRUE(preRunCheck(facts)[6].ok);
    facts.subjectNo = "7";
    EXPECT_FALSE(preRunCheck(facts)[6].ok);
    EXPECT_EQ(preRunCheck(facts)[6].text, "Subject No.: \"7\" selects no sequence: type a number from 1 to 6");
    // The player is to be started where the study's clips are, not the built-in study's.
    facts.playerConnected = false;
    EXPECT_EQ(preRunCheck(facts)[0].text, "Player: not connected: start kova-vlc (or kova-player) in the folder that "
                                          "holds C:/video/; the editor connects within a second");
    for (StudyClip& clip : study.clips) clip.file = "C:/short/" + std::to_string(clip.number) + ".mpg";
    EXPECT_EQ(preRunCheck(facts)[0].text, "Player: not connected: start kova-vlc (or kova-player) in the folder that "
                                          "holds C:/short/; the editor connects within a second");
}

}  // namespace
}  // namespace kova
