// The results file on a disk that is full (a real small tmpfs as the working folder): the operator
// is told at once, the records wait in memory with a persistent count on the panel, and once room
// returns the file holds exactly what the results view shows, header included, nothing glued.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <wx/filedlg.h>

#include "ExperimentFixture.h"
#include "core/experiment/CloseQuestion.h"
#include "core/experiment/ExperimentLog.h"
#include "tests/support/SmallTmpfs.h"

namespace kova::test {
namespace {

class ResultsDiskTest : public ExperimentTest {
protected:
    void SetUp() override {
        ExperimentTest::SetUp();
        data_ = workDir + "/data";
        std::filesystem::create_directory(data_);
        disk_ = std::make_unique<SmallTmpfs>(data_, 64 * 1024);
        if (!disk_->mounted()) GTEST_SKIP() << disk_->problem();
        ASSERT_EQ(::chdir(data_.c_str()), 0);  // the results file is named relative to it
        // Rescue files go to the results folder, else home: a home of the test's own.
        home_ = workDir + "/home";
        std::filesystem::create_directory(home_);
        const char* home = std::getenv("HOME");
        savedHome_ = home ? home : "";
        ::setenv("HOME", home_.c_str(), 1);
        ::unsetenv("XDG_STATE_HOME");
    }
    void TearDown() override {
        if (!savedHome_.empty()) ::setenv("HOME", savedHome_.c_str(), 1);
        ExperimentTest::TearDown();  // closes the results file
        if (::chdir(workDir.c_str()) != 0) ADD_FAILURE() << "cannot leave the small disk";
        disk_.reset();
    }
    std::string pendingLine() const {
        return panel()->pendingRecordsLabel->IsShown() ? panel()->pendingRecordsLabel->GetLabel().utf8_string() : "";
    }
    // The results view without its on-screen heading: what the file must hold.
    std::string viewedRecords() const { return resultsText().substr(std::string(kResultsViewHeading).size()); }

    // A run whose records wait on the full disk: the header and trial 1's record, and some steps.
    void startRunOnAFullDisk(const std::string& subject) {
        disk_->fill("filler");
        enterSubject(subject, "3");
        wxTEST_DIALOG(
            {
                proceed();
                pumpEvents(200);
            },
            ExpectMessageBox(resultsNotWrittenMessage(std::make_error_code(std::errc::no_space_on_device))));
        for (int i = 0; i < 4; ++i) spinUp(frame->controls().fineLevelSpin);
        ASSERT_EQ(pendingLine(), "5 records not yet on disk");  // the header's lines are no records
    }
    // The window closed (and deleted, as the event loop would): the fixture has nothing to close.
    bool windowClosed() {
        wxTheApp->ProcessIdle();
        const bool closed = wxTopLevelWindows.Find(frame) == nullptr;
        if (closed) frame = nullptr;
        return closed;
    }

    std::string data_;
    std::string home_;
    std::string savedHome_;
    std::unique_ptr<SmallTmpfs> disk_;
};

// The close box's one question, answered with the given button.
class AnswerCloseQuestion : public wxExpectModalBase<wxMessageDialog, AnswerCloseQuestion> {
public:
    AnswerCloseQuestion(std::string start, int answer) : start_(std::move(start)), answer_(answer) {}

protected:
    int OnInvoked(wxMessageDialog* dialog) const override {
        EXPECT_EQ(dialog->GetCaption(), kCloseCaption);
        EXPECT_EQ(dialog->GetMessage().utf8_string().rfind(start_, 0), 0u) << dialog->GetMessage().utf8_string();
        return answer_;
    }

private:
    std::string start_;
    int answer_;
};

constexpr const char* kRunAndRecords = "A run is in progress (trial 1 of 17): closing ends it.\n5 records cannot be";

TEST_F(ResultsDiskTest, CloseBoxKeptOpenGoesOnTrying) {
    startRunOnAFullDisk("S11");
    wxTEST_DIALOG(frame->Close(), AnswerCloseQuestion(kRunAndRecords, wxID_CANCEL));
    ASSERT_FALSE(windowClosed());
    ASSERT_EQ(::unlink("filler"), 0);
    EXPECT_TRUE(waitFor([&] { return pendingLine().empty(); })) << pendingLine();
    EXPECT_EQ(readWholeFile("S11"), viewedRecords());
    // Only the run in progress is left to ask about.
    wxTEST_DIALOG(frame->Close(), AnswerCloseQuestion("A run is in progress (trial 1 of 17)", wxID_OK));
    EXPECT_TRUE(windowClosed());
}

TEST_F(ResultsDiskTest, CloseBoxSavesTheWaitingRecordsToAChosenFile) {
    startRunOnAFullDisk("S12");
    const std::string chosen = home_ + "/saved-S12";
    const std::string records = viewedRecords();
    wxTEST_DIALOG(frame->Close(), AnswerCloseQuestion(kRunAndRecords, wxID_YES),
                  ChooseFile(chosen));
    EXPECT_TRUE(windowClosed());
    EXPECT_EQ(readWholeFile("S12"), "");
    EXPECT_EQ(readWholeFile(chosen), records);  // a results file of its own: header and records
}

TEST_F(ResultsDiskTest, CloseBoxQuitLosesTheRecordsOnlyWhenChosen) {
    startRunOnAFullDisk("S13");
    wxTEST_DIALOG(frame->Close(), AnswerCloseQuestion(kRunAndRecords, wxID_NO));
    EXPECT_TRUE(windowClosed());
    EXPECT_FALSE(std::filesystem::exists("S13.rescue"));
    EXPECT_FALSE(std::filesystem::exists(home_ + "/S13.rescue"));
}

// A close that cannot ask (a signal's): the results folder is full, so the records go to home, and
// the run record's lines (its header first, its last line saying how the run ended) beside them.
TEST_F(ResultsDiskTest, ACloseThatCannotAskPutsTheRecordsInARescueFile) {
    startRunOnAFullDisk("S14");
    const std::string records = viewedRecords();
    frame->Close(true);
    EXPECT_TRUE(windowClosed());
    EXPECT_EQ(readWholeFile("S14"), "");
    EXPECT_EQ(readWholeFile(home_ + "/S14.rescue"), records);
    const std::string runRecord = readWholeFile(home_ + "/S14.run.rescue");
    EXPECT_EQ(runRecord.rfind("run_record_format=", 0), 0u) << runRecord;
    EXPECT_NE(runRecord.find("\nrun_end=ended at trial 1 of 17 by window closed\t"), std::string::npos) << runRecord;
}

TEST_F(ResultsDiskTest, FullBeforeTheFirstProceedThenRoomReturns) {
    disk_->fill("filler");
    enterSubject("S01", "3");
    wxTEST_DIALOG(
        {
            proceed();
            pumpEvents(200);
        },
        ExpectMessageBox(resultsNotWrittenMessage(std::make_error_code(std::errc::no_space_on_device))));
    // The header and the record of trial 1: nothing on disk, all on screen, the count shown.
    EXPECT_EQ(readWholeFile("S01"), "");
    EXPECT_EQ(pendingLine(), "1 record not yet on disk");
    EXPECT_NE(statusText().find("Warning: only "), std::string::npos) << statusText();
    EXPECT_NE(statusText().find("The results file cannot be written (No space left on device)."), std::string::npos)
        << statusText();
    EXPECT_EQ(viewedRecords().substr(0, 19), "sID=S01\nsequence=3\n");

    // More records while the disk is still full: counted, no second message box.
    proceed();
    pumpEvents(200);
    EXPECT_EQ(pendingLine(), "2 records not yet on disk");

    ASSERT_EQ(::unlink("filler"), 0);
    EXPECT_TRUE(waitFor([&] { return pendingLine().empty(); })) << pendingLine();
    EXPECT_EQ(readWholeFile("S01"), viewedRecords());
    EXPECT_NE(statusText().find("All records are on disk.\n"), std::string::npos);
}

TEST_F(ResultsDiskTest, FillsMidRunThenGrowsAgain) {
    enterSubject("S02", "1");
    proceed();
    pumpEvents(100);
    EXPECT_EQ(pendingLine(), "");
    const std::string before = readWholeFile("S02");
    EXPECT_EQ(before, viewedRecords());
    disk_->fill("filler");
    // Records until one is refused (the file's last page may still take a few).
    wxTEST_DIALOG(
        {
            for (int i = 0; i < 200 && pendingLine().empty(); ++i) spinUp(frame->controls().fineLevelSpin);
            pumpEvents(200);
        },
        ExpectMessageBox(resultsNotWrittenMessage(std::make_error_code(std::errc::no_space_on_device))));
    ASSERT_NE(pendingLine(), "");
    const std::string onFullDisk = readWholeFile("S02");
    EXPECT_EQ(onFullDisk.back(), '\n');
    EXPECT_EQ(viewedRecords().substr(0, onFullDisk.size()), onFullDisk) << "whole records only, in order";

    ASSERT_TRUE(disk_->resize(1024 * 1024));
    spinUp(frame->controls().fineLevelSpin);  // the next record brings the waiting ones along
    EXPECT_EQ(pendingLine(), "");
    EXPECT_EQ(readWholeFile("S02"), viewedRecords());
}

}  // namespace
}  // namespace kova::test
