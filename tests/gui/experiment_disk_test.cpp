// The results file on a disk that is full (a real small tmpfs as the working folder): the operator
// is told at once, the records wait in memory with a persistent count on the panel, and once room
// returns the file holds exactly what the results view shows, header included, nothing glued.
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "ExperimentFixture.h"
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
    }
    void TearDown() override {
        ExperimentTest::TearDown();  // closes the results file
        if (::chdir(workDir.c_str()) != 0) ADD_FAILURE() << "cannot leave the small disk";
        disk_.reset();
    }
    std::string pendingLine() const {
        return panel()->pendingRecordsLabel->IsShown() ? panel()->pendingRecordsLabel->GetLabel().utf8_string() : "";
    }
    // The results view without its on-screen heading: what the file must hold.
    std::string viewedRecords() const { return resultsText().substr(std::string(kResultsViewHeading).size()); }

    std::string data_;
    std::unique_ptr<SmallTmpfs> disk_;
};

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
    EXPECT_EQ(pendingLine(), "7 records not yet on disk");
    EXPECT_NE(statusText().find("Warning: only "), std::string::npos) << statusText();
    EXPECT_NE(statusText().find("The results file cannot be written (No space left on device)."), std::string::npos)
        << statusText();
    EXPECT_EQ(viewedRecords().substr(0, 19), "sID=S01\nsequence=3\n");

    // More records while the disk is still full: counted, no second message box.
    proceed();
    pumpEvents(200);
    EXPECT_EQ(pendingLine(), "8 records not yet on disk");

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
            for (int i = 0; i < 200 && pendingLine().empty(); ++i) spinUp(frame->fineLevelSpin);
            pumpEvents(200);
        },
        ExpectMessageBox(resultsNotWrittenMessage(std::make_error_code(std::errc::no_space_on_device))));
    ASSERT_NE(pendingLine(), "");
    const std::string onFullDisk = readWholeFile("S02");
    EXPECT_EQ(onFullDisk.back(), '\n');
    EXPECT_EQ(viewedRecords().substr(0, onFullDisk.size()), onFullDisk) << "whole records only, in order";

    ASSERT_TRUE(disk_->resize(1024 * 1024));
    spinUp(frame->fineLevelSpin);  // the next record brings the waiting ones along
    EXPECT_EQ(pendingLine(), "");
    EXPECT_EQ(readWholeFile("S02"), viewedRecords());
}

}  // namespace
}  // namespace kova::test
