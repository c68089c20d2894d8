// The experiment panel as built, and the Proceed checks up to the run start, with no player
// listening: the panel must work without one.
#include <filesystem>
#include <fstream>
#include <string>

#include "ExperimentFixture.h"
#include "core/experiment/ExperimentLog.h"
#include "core/experiment/TrialSequence.h"

namespace kova::test {

namespace {

namespace fs = std::filesystem;

// What the working directory holds besides the "C:" folder.
std::vector<std::string> filesBesideDrive(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().filename() != "C:") names.push_back(entry.path().filename().string());
    return names;
}

}  // namespace

TEST_F(ExperimentTest, PanelAsBuiltWithoutAPlayer) {
    ExperimentPanel* p = panel();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->controlFrame, frame);
    EXPECT_EQ(p->GetPosition(), wxPoint(10, 10));
    EXPECT_EQ(p->GetSize(), wxSize(650, 500));
    EXPECT_EQ(statusText(), "Entered Experimental mode.\nCouldn't connect to VLC.\n");
    EXPECT_EQ(resultsText(), "FORMAT VERSION 1\n");
    EXPECT_EQ(p->resultsView->GetId(), 6010);
    EXPECT_EQ(p->proceedButton->GetId(), 6000);
    EXPECT_EQ(p->proceedButton->GetLabel(), "Proceed...");
    EXPECT_EQ(p->proceedButton->GetPosition(), wxPoint(10, 430));
    EXPECT_EQ(p->subjectIdLabel->GetLabel(), "Subject ID:");
    EXPECT_EQ(p->subjectNoLabel->GetLabel(), "Subject No.:");
    EXPECT_EQ(p->subjectIdField->GetPosition(), wxPoint(160, 220));
    EXPECT_EQ(p->subjectNoField->GetPosition(), wxPoint(160, 250));
    EXPECT_TRUE(p->statusView->IsMultiLine());
    EXPECT_FALSE(p->statusView->IsEditable());
    EXPECT_FALSE(p->resultsView->IsEditable());
    EXPECT_EQ(p->trialTimer.GetId(), 6020);
    EXPECT_FALSE(p->trialTimer.IsRunning());
    EXPECT_EQ(p->trialFlow->run().trialNumber, 0);
    EXPECT_TRUE(filesBesideDrive(workDir).empty()) << "no results file before the first Proceed";
}

// Every refused press still clears the reversal bookkeeping, shows exactly one message and starts
// nothing: no trial, no results file, no status or results line.
TEST_F(ExperimentTest, RefusedPressesShowTheirMessageAndStartNothing) {
    const std::string longName(300, 'x');
    const struct {
        const char* id;
        const char* number;
        std::string message;
    } cases[] = {
        {"", "", kMissingSubjectIdMessage},
        {"", "3", kMissingSubjectIdMessage},
        {"P07", "", kMissingSubjectNoMessage},
        {"P07", "0", kSubjectNoRangeMessage},
        {"P07", "25", kSubjectNoRangeMessage},
        {"P07", "abc", kSubjectNoRangeMessage},
        {"P07", "-1", kSubjectNoRangeMessage},
        {"a/b", "1", subjectIdMessage(SubjectIdProblem::notAFileName)},
        {"   ", "1", subjectIdMessage(SubjectIdProblem::notAFileName)},
        {"..", "1", subjectIdMessage(SubjectIdProblem::notAFileName)},
        {longName.c_str(), "1", kResultsFileFailedMessage},  // too long for a file name
    };
    const std::string status = statusText();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("id '") + c.id + "' no '" + c.number + "'");
        enterSubject(wxString::FromUTF8(c.id), c.number);
        frame->experimentValues().staircase.reversalCount = 3;
        frame->experimentValues().staircase.lastStepDirection = 1;
        wxTEST_DIALOG(proceed(), ExpectMessageBox(c.message));
        EXPECT_EQ(frame->experimentValues().staircase.reversalCount, 0);
        EXPECT_EQ(frame->experimentValues().staircase.lastStepDirection, 0);
        EXPECT_EQ(panel()->trialFlow->run().trialNumber, 0);
        EXPECT_FALSE(panel()->trialTimer.IsRunning());
        EXPECT_TRUE(filesBesideDrive(workDir).empty());
        EXPECT_EQ(statusText(), status);
        EXPECT_EQ(resultsText(), "FORMAT VERSION 1\n");
    }
}

// A results file is never replaced: an earlier run's results stay as they are, and another
// Subject ID then starts the run.
TEST_F(ExperimentTest, AnExistingResultsFileIsRefused) {
    { std::ofstream("P07") << "sID=P07\nsequence=1\n"; }
    enterSubject("P07", "1");
    wxTEST_DIALOG(proceed(), ExpectMessageBox(subjectIdMessage(SubjectIdProblem::fileExists)));
    EXPECT_EQ(panel()->trialFlow->run().trialNumber, 0);
    EXPECT_EQ(readWholeFile("P07"), "sID=P07\nsequence=1\n");

    enterSubject("P07b", "1");
    proceed();
    EXPECT_EQ(panel()->trialFlow->run().trialNumber, 1);
    EXPECT_EQ(readWholeFile("P07"), "sID=P07\nsequence=1\n");
    EXPECT_EQ(readWholeFile("P07b").rfind("sID=P07b\nsequence=1\nn=1,v=10,", 0), 0u);
}

// The Subject No. is read like atoi; the Subject ID is the file name as typed, spaces included.
TEST_F(ExperimentTest, SubjectEntriesNameTheFileAndTheSequence) {
    const struct {
        const char* id;
        const char* number;
        const char* header;
        int firstTestVideo;  // trial 2 of that sequence
    } cases[] = {
        {"P 07", "07", "sID=P 07\nsequence=7\n", 31},
        {"S3", "3abc", "sID=S3\nsequence=3\n", 41},
        {"S24", " +24", "sID=S24\nsequence=24\n", 21},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        closeFrame();
        openFrame();
        answerStartAnyway(true);
        enterSubject(c.id, c.number);
        proceed();
        proceed();
        const std::string file = readWholeFile(c.id);
        EXPECT_EQ(file.rfind(c.header, 0), 0u) << file;
        EXPECT_NE(file.find("n=2,v=" + std::to_string(c.firstTestVideo) + ","), std::string::npos) << file;
        EXPECT_EQ(resultsText(), "FORMAT VERSION 1\n" + file);
    }
}

// Without a player the commands are lost, but the trials run: records, layouts, timer.
TEST_F(ExperimentTest, TrialsRunWithoutAPlayer) {
    // A level step before the first trial has nothing to record.
    spinUp(frame->controls().coarseLevelSpin);
    EXPECT_EQ(resultsText(), "FORMAT VERSION 1\n");

    enterSubject("P07", "1");
    proceed();
    proceed();
    EXPECT_EQ(panel()->trialFlow->run().trialNumber, 2);
    EXPECT_TRUE(panel()->trialTimer.IsRunning());
    EXPECT_EQ(state.partialMode, 2);
    const std::string file = readWholeFile("P07");
    EXPECT_NE(file.find("n=1,v=10,"), std::string::npos);
    EXPECT_NE(file.find("n=2,v=21,"), std::string::npos);
    EXPECT_EQ(statusText().rfind("Entered Experimental mode.\nCouldn't connect to VLC.\nVideo 10\n", 0), 0u);
}

}  // namespace kova::test

namespace kova::test {

// A second press within a second of the one that started a trial is taken for a double click:
// ignored, with a status line, so the trial it would cut to no time at all goes on.
TEST_F(ExperimentTest, APressSoonAfterAnAcceptedOneIsIgnored) {
    enterSubject("P07", "1");
    proceed();
    const std::string status = statusText();
    struct Press {
        int64_t afterMs;  // since the last accepted press
        int32_t trialAfter;
        const char* line;  // the status line of an ignored press
    };
    const Press presses[] = {
        {120, 1, "Proceed ignored: pressed again within 1 s of the last start.\n"},
        {999, 1, "Proceed ignored: pressed again within 1 s of the last start.\n"},
        {1000, 2, nullptr},
        {500, 2, "Proceed ignored: pressed again within 1 s of the last start.\n"},
    };
    int64_t accepted = pressMs;
    std::string expectedStatus = status;
    for (const Press& press : presses) {
        SCOPED_TRACE(press.afterMs);
        frame->experimentValues().staircase.reversalCount = 2;
        pressProceedAt(accepted + press.afterMs);
        EXPECT_EQ(panel()->trialFlow->run().trialNumber, press.trialAfter);
        if (press.line) {
            expectedStatus += press.line;
            EXPECT_EQ(statusText(), expectedStatus);
            EXPECT_EQ(frame->experimentValues().staircase.reversalCount, 2) << "an ignored press changes nothing";
        } else {
            accepted = pressMs;
            EXPECT_EQ(frame->experimentValues().staircase.reversalCount, 0);
            expectedStatus = statusText();
        }
    }
    // Trial 1 and trial 2: their start records and nothing else.
    const std::string file = readWholeFile("P07");
    EXPECT_NE(file.find("\nn=1,v=10,"), std::string::npos);
    EXPECT_NE(file.find("\nn=2,v=21,"), std::string::npos);
    EXPECT_EQ(file.find("\nn=3,"), std::string::npos);
}

}  // namespace kova::test
