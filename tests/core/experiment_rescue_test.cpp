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
#include "tests/support/ChildProcess.h"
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
    for (int i = written + 1; i < written + 5; ++i) EXPECT_TRUE(log.write(record(i)));  // they wait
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

// With the results disk full, another user has made every name the rescue file took in a shared
// folder (sticky and writable by all, as /tmp): the records still land there, whole, in a file of
// this user's alone under a name drawn now; the other user's files are left as they were.
TEST(RescueFile, NamesAnotherUserMadeInASharedFolderDoNotKeepItOut) {
    test::TemporaryDirectory results("rescue_full"), shared("rescue_shared");
    test::SmallTmpfs disk(results.path().string(), 64 * 1024);
    if (!disk.mounted()) GTEST_SKIP() << disk.problem();
    disk.fill("filler");
    ASSERT_EQ(::chmod(shared.path().c_str(), 01777), 0);
    std::string plant = "cd " + shared.path().string() + " && touch S01.rescue";
    for (int attempt = 2; attempt <= 60; ++attempt) plant += " && touch " + rescueFileName("S01", attempt);
    if (!test::runAsNobody(plant)) GTEST_SKIP() << "needs root and runuser to act as the user nobody";
    EXPECT_FALSE(folderIsOwnOnly(shared.path().string()));

    const std::string text = "sID=S01\nsequence=3\n" + record(0) + record(1);
    const RescueOutcome outcome =
        writeRescueFile({results.path().string(), shared.path().string()}, results.file("S01"), text);
    ASSERT_FALSE(outcome.path.empty()) << outcome.error.message();
    EXPECT_EQ(outcome.path.rfind(shared.file("S01.rescue-"), 0), 0u) << outcome.path;
    EXPECT_TRUE(isDrawnRescueName("S01", outcome.path.substr(outcome.path.rfind('/') + 1))) << outcome.path;
    EXPECT_EQ(test::readWholeFile(outcome.path), text);
    struct stat st {};
    ASSERT_EQ(::lstat(outcome.path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_uid, ::geteuid());
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(test::readWholeFile(shared.file("S01.rescue")), "");
    EXPECT_EQ(rescueLine(outcome, 2), "2 records that could not reach the results file were saved in " + outcome.path);

    // A second rescue for the same results file takes another drawn name; both are read with it.
    const RescueOutcome second =
        writeRescueFile({shared.path().string()}, shared.file("S01"), "sID=S01\nsequence=3\n" + record(2));
    ASSERT_FALSE(second.path.empty()) << second.error.message();
    EXPECT_NE(second.path, outcome.path);
}

// Drawn names are told from the plain ones and from other results files' names.
TEST(RescueFile, DrawnNamesAreKnownByTheirForm) {
    EXPECT_TRUE(isDrawnRescueName("S01", "S01.rescue-x3Fq9Z"));
    EXPECT_FALSE(isDrawnRescueName("S01", "S01.rescue"));
    EXPECT_FALSE(isDrawnRescueName("S01", "S01.rescue-2"));
    EXPECT_FALSE(isDrawnRescueName("S01", "S01.rescue-x3Fq9Z~"));
    EXPECT_FALSE(isDrawnRescueName("S01", "S01.rescue-x3F/9Z"));
    EXPECT_FALSE(isDrawnRescueName("S0", "S01.rescue-x3Fq9Z"));
    EXPECT_FALSE(isDrawnRescueName("S01", "S01.run.rescue-x3Fq9Z"));
}

// The counts said at the end are of records: the header's lines are no records. A run record's
// rescue is its header (one piece) and its waiting lines, none of those on disk twice.
TEST(RescueFile, CountsRecordsAndKeepsTheRunRecordsLines) {
    test::TemporaryDirectory dir("rescue_counts");
    test::SmallTmpfs disk(dir.path().string(), 64 * 1024);
    if (!disk.mounted()) GTEST_SKIP() << disk.problem();
    disk.fill("filler");
    ExperimentLog results;
    ASSERT_FALSE(results.create(dir.file("S01")));
    for (const std::string& piece : headerPieces("S01", 3)) EXPECT_TRUE(results.write(piece));
    EXPECT_TRUE(results.hasPending());
    EXPECT_EQ(results.pendingCount(), 0u);  // only the header waits
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(results.write(record(i)));
    EXPECT_EQ(results.pendingCount(), 4u);
    EXPECT_EQ(results.pendingLineCount(), 6u);
    EXPECT_EQ(results.rescueText(), "sID=S01\nsequence=3\n" + record(0) + record(1) + record(2) + record(3));
    EXPECT_EQ(rescueLine({"/x", {}}, 0), "The header that could not reach the results file was saved in /x");

    ASSERT_EQ(::unlink(dir.file("filler").c_str()), 0);
    ExperimentLog runRecord(1);
    ASSERT_FALSE(runRecord.create(dir.file("S01.run")));
    const std::string header = "format=1\nprogram=kova-matrix-editor\n";
    ASSERT_FALSE(runRecord.write(header));
    for (int i = 1; i <= 7; ++i) ASSERT_FALSE(runRecord.write("trial=" + std::to_string(i) + "\n"));
    disk.fill("filler");
    auto line = [](int i) { return "trial=" + std::to_string(i) + "\n"; };
    int refused = 8;
    while (!runRecord.write(line(refused))) ++refused;  // the file's last page may take a few more
    for (int i = refused + 1; i < refused + 3; ++i) EXPECT_TRUE(runRecord.write(line(i)));
    EXPECT_EQ(runRecord.pendingCount(), 3u);
    EXPECT_EQ(runRecord.pendingLineCount(), 3u);
    EXPECT_EQ(runRecord.rescueText(), header + line(refused) + line(refused + 1) + line(refused + 2));
    EXPECT_EQ(runRecordRescueLine("/d/S01.run", {"/h/S01.run.rescue", {}}, 3),
              "Run record /d/S01.run: 3 lines that could not be written were saved in /h/S01.run.rescue");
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
