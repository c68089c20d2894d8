// The end of a run that still has records waiting for the disk: the one close question, the
// rescue file (where, what it holds, never over another file) and kova-staircase's reading of a
// results file together with it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "analysis/ResultsFile.h"
#include "core/experiment/CloseQuestion.h"
#include "core/experiment/ExperimentLog.h"
#include "core/experiment/RescueFile.h"
#include "tests/support/SmallTmpfs.h"
#include "tests/support/TestFiles.h"

namespace kova {
namespace {

std::string record(int i) { return *formatTrialRecord({1, 10, i, -20.0 + 0.1 * i, true, 0}); }

TEST(CloseQuestion, AsksOnlyWhenARunIsInProgressOrRecordsWait) {
    EXPECT_FALSE(closeQuestion({false, 0, 0}));
    EXPECT_FALSE(closeQuestion({false, 17, 0}));  // a complete run closes at once

    const std::optional<CloseQuestion> run = closeQuestion({true, 5, 0});
    ASSERT_TRUE(run);
    EXPECT_EQ(run->message, "A run is in progress (trial 5 of 17): closing ends it.\nClose the program?");
    EXPECT_EQ(run->quitLabel, "End the run and quit");
    EXPECT_EQ(run->keepLabel, "Keep the program open");
    EXPECT_EQ(run->saveLabel, "");

    const std::optional<CloseQuestion> both = closeQuestion({true, 5, 11});
    ASSERT_TRUE(both);
    EXPECT_EQ(both->message.rfind("A run is in progress (trial 5 of 17): closing ends it.\n11 records cannot be", 0), 0u)
        << both->message;
    EXPECT_EQ(both->keepLabel, "Keep the program open and go on trying");
    EXPECT_EQ(both->saveLabel, "Save the 11 records to a file\u2026");
    EXPECT_EQ(both->quitLabel, "Quit and lose 11 records");
    EXPECT_EQ(closeQuestion({false, 17, 1})->quitLabel, "Quit and lose 1 record");
}

TEST(RescueFile, FoldersInOrderWithoutRepeats) {
    EXPECT_EQ(rescueFolders("/data/S01", "/home/op", nullptr),
              (std::vector<std::string>{"/data", "/home/op", "/home/op/.local/state", "/tmp"}));
    EXPECT_EQ(rescueFolders("/home/op/S01", "/home/op", "/var/state"),
              (std::vector<std::string>{"/home/op", "/var/state", "/tmp"}));
    EXPECT_EQ(rescueFolders("S01", nullptr, nullptr), (std::vector<std::string>{".", "/tmp"}));
    EXPECT_EQ(rescueFileName("/data/S01", 1), "S01.rescue");
    EXPECT_EQ(rescueFileName("/data/S01", 3), "S01.rescue-3");
}

// The results folder is full and a file is in the way in home: the records land, whole, under the
// next name in home; nothing is left of the failed try on the full disk.
TEST(RescueFile, GoesToTheFirstPlaceThatTakesItWhole) {
    test::TemporaryDirectory results("rescue_results"), home("rescue_home");
    test::SmallTmpfs disk(results.path().string(), 64 * 1024);
    if (!disk.mounted()) GTEST_SKIP() << disk.problem();
    disk.fill("filler");
    test::writeWholeFile(home.file("S01.rescue"), "someone else's\n");
    const std::string text = "sID=S01\nsequence=3\n" + std::string(8000, 'x') + "\n";
    const RescueOutcome outcome = writeRescueFile({results.path().string(), home.path().string()}, results.file("S01"), text);
    EXPECT_EQ(outcome.path, home.file("S01.rescue-2"));
    EXPECT_EQ(test::readWholeFile(outcome.path), text);
    EXPECT_EQ(test::readWholeFile(home.file("S01.rescue")), "someone else's\n");
    struct stat st {};
    EXPECT_NE(::stat(results.file("S01.rescue").c_str(), &st), 0);
    EXPECT_EQ(rescueLine(outcome, 3), "3 records that could not reach the results file were saved in " + outcome.path);

    const RescueOutcome nowhere = writeRescueFile({results.path().string()}, results.file("S01"), text);
    EXPECT_EQ(nowhere.path, "");
    EXPECT_EQ(nowhere.error, std::errc::no_space_on_device);
}

// What a rescue file holds: the whole header, then exactly the pieces that never reached the file,
// whether the disk refused the header too or only later records.
TEST(RescueFile, HoldsTheHeaderAndTheWaitingRecords) {
    test::TemporaryDirectory dir("rescue_text");
    test::SmallTmpfs disk(dir.path().string(), 64 * 1024);
    if (!disk.mounted()) GTEST_SKIP() << disk.problem();
    ExperimentLog log;
    ASSERT_FALSE(log.create(dir.file("S01")));
    EXPECT_EQ(log.path(), dir.file("S01"));
    for (const std::string& piece : headerPieces("S01", 3)) ASSERT_FALSE(log.write(piece));
    ASSERT_FALSE(log.write(record(0)));
    EXPECT_EQ(log.rescueText(), "");
    disk.fill("filler");
    int written = 1;
    while (!log.write(record(written))) ++written;
    for (int i = written + 1; i < written + 5; ++i) log.write(record(i));
    EXPECT_TRUE(log.close());
    std::string waiting;
    for (int i = written; i < written + 5; ++i) waiting += record(i);
    EXPECT_EQ(log.rescueText(), "sID=S01\nsequence=3\n" + waiting);

    // The file and its rescue read as one run, each record once.
    const ResultsRead joined = joinRescue(test::readWholeFile(dir.file("S01")), log.rescueText());
    ASSERT_TRUE(joined.ok()) << joined.error->text();
    ASSERT_EQ(joined.file.records.size(), static_cast<std::size_t>(written + 5));
    for (int i = 0; i < written + 5; ++i) EXPECT_EQ(joined.file.records[static_cast<std::size_t>(i)].timeMs, i);
}

TEST(RescueFile, JoiningChecksTheRunAndTakesOverAPartialHeader) {
    const std::string rescue = "sID=S01\nsequence=3\n" + record(0) + record(1);
    EXPECT_EQ(joinRescue("", rescue).file.records.size(), 2u);
    EXPECT_EQ(joinRescue("sID=S01\nseq", rescue).file.records.size(), 2u);
    const ResultsRead other = joinRescue("sID=S02\nsequence=3\n" + record(5), rescue);
    ASSERT_FALSE(other.ok());
    EXPECT_NE(other.error->message.find("another run"), std::string::npos);
    EXPECT_FALSE(joinRescue("sID=S01\nsequence=3\n", "garbage\n").ok());
}

}  // namespace
}  // namespace kova
