/*
 * Checks how setup files (two 8 x 8 windows, then L and k) and matrix files (one window) are
 * written and read back, using real files in a temporary folder. The fixture brings a state to its
 * startup values and has helpers that fill the windows, build numbered file bodies and capture
 * progress text. A typical test writes a file, runs a loader or writer, then looks at the state,
 * the returned error and the folder's contents. An error converts to true, so EXPECT_FALSE around
 * such a call means it succeeded. Tests that change limits, signals or permissions put them back
 * before their final checks.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <limits>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>
#include <vector>

#include "core/state/DefaultPattern.h"
#include "core/startup/Startup.h"
#include "core/files/SetupFiles.h"
#include "tests/support/TestFiles.h"

namespace kova {
namespace {

namespace fs = std::filesystem;

class SetupFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // With an empty folder path, path("x") would be plain "x" and files would land in the
        // working directory. A fatal failure here keeps the test body from running.
        ASSERT_FALSE(dir_.empty());
        // Later tests count on values set here without naming them: L is 1.0, k is 1.5 and the
        // first saved matrix cell reads 1.00.
        prepareStartupState(state_);
    }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    static void writeText(const std::string& file, const std::string& text) { test::writeWholeFile(file, text); }
    static std::string readText(const std::string& file) { return test::readWholeFile(file); }
    // Lines "first", "first + 1", ... as a file body.
    static std::string numberLines(int count, double first) {
        std::string text;
        // std::to_string gives a double six decimals, so numberLines(2, 100.0) yields "100.000000"
        // and "101.000000", each on its own line.
        for (int i = 0; i < count; ++i) text += std::to_string(first + i) + "\n";
        return text;
    }
    std::vector<std::string> folderEntries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
        // directory_iterator gives entries in no fixed order; sorting lets tests compare with a
        // literal list.
        std::sort(names.begin(), names.end());
        return names;
    }

    // Collects what an operation prints on its progress stream.
    struct Progress {
        // buffer and size must be declared before stream: its initializer passes their addresses
        // to open_memstream, and members initialized later would overwrite what that call stored.
        char* buffer = nullptr;
        std::size_t size = 0;
        std::FILE* stream = ::open_memstream(&buffer, &size);
        std::string text() {
            // A memory stream brings buffer and size up to date on a flush or close, so reading
            // without the flush could miss text. The stream stays open and can take more output
            // afterwards.
            std::fflush(stream);
            return std::string(buffer, size);
        }
        ~Progress() {
            // Close before free, since the stream still uses the buffer. The memory comes from
            // malloc and belongs to the caller of open_memstream.
            std::fclose(stream);
            std::free(buffer);
        }
    };

    // Gives each cell its own value. With m = 0 for intra and 1 for inter, inter cell (1, 2) is 5
    // + 10 + 1 + 0.02 + 0.001 = 16.021; the final 0.001 is lost in two-decimal text, so that cell
    // comes back as 16.02.
    void fillWindows() {
        for (int m : {kIntra, kInter})
            for (int u = 0; u < kWindowSize; ++u)
                for (int v = 0; v < kWindowSize; ++v)
                    windowCell(state_, m, u, v) = 5.0 + m * 10.0 + u + v * 0.01 + 0.001;
    }

    // Must stay ahead of dir_, which is bound to its path: members are built in this order and
    // destroyed in reverse.
    test::TemporaryDirectory folder_{"files"};
    const fs::path& dir_ = folder_.path();
    EnhancementState state_;
};

TEST_F(SetupFilesTest, SetupRoundTripAndExactText) {
    fillWindows();
    // A cell code is an ordinary number in a cell, so it has to survive the two-decimal text
    // exactly; the checks after loading use equality for these two cells.
    windowCell(state_, kIntra, 0, 0) = CellCode::level;
    windowCell(state_, kInter, 7, 7) = CellCode::levelFactor;
    // L and k are saved with one decimal: -3.54 becomes -3.5 and 2.26 becomes 2.3.
    state_.levelL = -3.54;
    state_.factorK = 2.26;
    const std::string file = path("run.all");
    Progress out;
    EXPECT_FALSE(writeSetupFile(state_, file, out.stream));
    EXPECT_EQ(out.text(), "I am going to write coefficients to file " + file +
                              " from both matrices and coefficients\nWrote Reloadable File\n");

    const std::string text = readText(file);
    // 64 intra cells, 64 inter cells, L and k, one number to a line.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 130);
    EXPECT_EQ(text.substr(0, 10), "2.00\n5.01\n");  // column u = 0 from the top: (0,0), (0,1)
    EXPECT_EQ(text.substr(text.size() - 10), "\n-3.5\n2.3\n");

    EnhancementState loaded;
    // Set by hand so that the false values checked below are the loader's doing: a load makes the
    // backups of both matrices invalid.
    loaded.backupValid[kIntra] = loaded.backupValid[kInter] = true;
    Progress in;
    EXPECT_FALSE(readSetupFile(loaded, file, in.stream));
    EXPECT_EQ(in.text(), " into both matrices and coefficients\nRead Reloadable File\n");
    // 0.005 is the largest error that rounding to two decimals can make; here 5.011 returns as
    // 5.01.
    for (int m : {kIntra, kInter})
        for (int u = 0; u < kWindowSize; ++u)
            for (int v = 0; v < kWindowSize; ++v)
                EXPECT_NEAR(windowCell(loaded, m, u, v), windowCell(state_, m, u, v), 0.005) << m << u << v;
    EXPECT_EQ(windowCell(loaded, kIntra, 0, 0), CellCode::level);
    EXPECT_EQ(windowCell(loaded, kInter, 7, 7), CellCode::levelFactor);
    EXPECT_DOUBLE_EQ(loaded.levelL, -3.5);
    EXPECT_DOUBLE_EQ(loaded.factorK, 2.3);
    EXPECT_FALSE(loaded.backupValid[kIntra]);
    EXPECT_FALSE(loaded.backupValid[kInter]);
    // Saving what was loaded gives the same file again.
    EXPECT_FALSE(writeSetupFile(loaded, path("again.all"), nullptr));
    // Values already rounded once do not change when rounded again, so the text has to match byte
    // for byte.
    EXPECT_EQ(readText(path("again.all")), text);
}

TEST_F(SetupFilesTest, MatrixFileRoundTripWritesTheEditedWindowAndPathAsText) {
    fillWindows();
    // The writer takes the window named by editTarget. Inter cells start at 15.00 and intra cells
    // at 5.00, so the first line of the file shows which one was saved.
    state_.editTarget = kInter;
    // The percent signs would be taken as conversions if the path were ever used as a printf
    // format instead of as an argument.
    const std::string file = path("odd %s %d name.mtx");
    Progress out;
    EXPECT_FALSE(writeMatrixFile(state_, file, out.stream));
    EXPECT_EQ(out.text(), "I am going to write coefficients to file " + file +
                              " from the matrix of type 1\nWrote Reloadable File\n");
    const std::string text = readText(file);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 64);
    EXPECT_EQ(text.substr(0, 12), "15.00\n15.01\n");

    // A matrix file does not say which matrix it came from: the inter window saved above is loaded
    // into intra here, the edit target of a fresh state.
    EnhancementState loaded;
    loaded.changeBoth = false;
    EXPECT_FALSE(readMatrixFile(loaded, file));
    for (int u = 0; u < kWindowSize; ++u)
        for (int v = 0; v < kWindowSize; ++v)
            EXPECT_NEAR(windowCell(loaded, kIntra, u, v), windowCell(state_, kInter, u, v), 0.005);
}

TEST_F(SetupFilesTest, ShortOrDamagedMatrixFilesFillWithTheLastGoodValue) {
    // Cells are numbered 8 * u + v, so cell 62 is (7, 6) and cell 63 is (7, 7). A short file still
    // loads without an error: cells with no number of their own repeat the last good one, or take
    // 8.0 if there was none. A word that is no number ends the useful part, so the numbers after
    // "x" or "oops" are not used: ten numbers from 100 leave 109 in the remaining 54 cells. Spaces
    // separate numbers as well as line breaks do.
    const struct {
        const char* name;
        std::string body;
        double cell0, cell62, cell63;
    } cases[] = {
        {"63 numbers", numberLines(63, 100.0), 100.0, 162.0, 162.0},
        {"first token bad", "x\n" + numberLines(64, 100.0), 8.0, 8.0, 8.0},
        {"empty", "", 8.0, 8.0, 8.0},
        {"bad in the middle", numberLines(10, 100.0) + "oops\n" + numberLines(60, 0.0), 100.0, 109.0, 109.0},
        {"no line breaks", "1 2.5 1e0 5.4", 1.0, 5.4, 5.4},
    };
    for (const auto& c : cases) {
        const std::string file = path("case.mtx");
        writeText(file, c.body);
        // A fresh state for each case, so no value can be left over from the previous file.
        EnhancementState s;
        EXPECT_FALSE(readMatrixFile(s, file));
        EXPECT_EQ(windowCell(s, kIntra, 0, 0), c.cell0) << c.name;
        EXPECT_EQ(windowCell(s, kIntra, 7, 6), c.cell62) << c.name;
        EXPECT_EQ(windowCell(s, kIntra, 7, 7), c.cell63) << c.name;
    }
}

TEST_F(SetupFilesTest, SetOfFivePointFourLoadsAsItIs) {
    writeText(path("a.mtx"), "5.4\n");
    EXPECT_FALSE(readMatrixFile(state_, path("a.mtx")));
    // Exact equality: the parsed text must give the same double as the literal, with no rounding
    // or replacement on load.
    EXPECT_EQ(windowCell(state_, kIntra, 0, 0), 5.4);
}

TEST_F(SetupFilesTest, SetupWithoutLevelAndFactorKeepsThem) {
    // 128 numbers fill both windows and nothing more: the last one is 10 + 127 = 137.
    writeText(path("short.all"), numberLines(128, 10.0));
    state_.levelL = 4.0;
    state_.factorK = 1.5;
    EXPECT_FALSE(readSetupFile(state_, path("short.all"), nullptr));
    EXPECT_EQ(windowCell(state_, kIntra, 0, 0), 10.0);
    EXPECT_EQ(windowCell(state_, kInter, 7, 7), 137.0);
    // L and k do not follow the fill rule of the cells; when missing they keep their old values
    // instead of becoming 137.
    EXPECT_EQ(state_.levelL, 4.0);
    EXPECT_EQ(state_.factorK, 1.5);
}

TEST_F(SetupFilesTest, LoadedLevelIsNotClamped) {
    // The two numbers after the 128 cells are L, then k.
    writeText(path("high.all"), numberLines(128, 10.0) + "250.0\n7.5\n");
    EXPECT_FALSE(readSetupFile(state_, path("high.all"), nullptr));
    EXPECT_EQ(state_.levelL, 250.0);
    EXPECT_EQ(state_.factorK, 7.5);
}

TEST_F(SetupFilesTest, MatrixFileThroughTheSetupLoader) {
    writeText(path("m.mtx"), numberLines(64, 100.0));
    state_.levelL = 3.0;
    EXPECT_FALSE(readSetupFile(state_, path("m.mtx"), nullptr));
    EXPECT_EQ(windowCell(state_, kIntra, 0, 0), 100.0);
    EXPECT_EQ(windowCell(state_, kIntra, 7, 7), 163.0);
    // The file ends after the intra block, so its last number, 100 + 63 = 163, is repeated through
    // the whole inter window, while L and k stay as they were.
    for (int u = 0; u < kWindowSize; ++u)
        for (int v = 0; v < kWindowSize; ++v) EXPECT_EQ(windowCell(state_, kInter, u, v), 163.0);
    EXPECT_EQ(state_.levelL, 3.0);
    EXPECT_EQ(state_.factorK, 1.5);
}

TEST_F(SetupFilesTest, SetupFileThroughTheMatrixLoaderTakesTheIntraBlock) {
    // Both file kinds store cells in the same order and the matrix loader stops after 64 numbers,
    // so the inter block, L and k are not looked at.
    writeText(path("s.all"), numberLines(128, 100.0) + "2.0\n1.5\n");
    EXPECT_FALSE(readMatrixFile(state_, path("s.all")));
    EXPECT_EQ(windowCell(state_, kIntra, 0, 0), 100.0);
    EXPECT_EQ(windowCell(state_, kIntra, 7, 7), 163.0);
}

TEST_F(SetupFilesTest, MatrixLoadFollowsChangeBoth) {
    writeText(path("m.mtx"), numberLines(64, 100.0));
    for (bool both : {true, false}) {
        EnhancementState s;
        s.editTarget = kInter;
        s.changeBoth = both;
        s.backupValid[kIntra] = s.backupValid[kInter] = true;
        EXPECT_FALSE(readMatrixFile(s, path("m.mtx")));
        // Cell (1, 2) is number 8 * 1 + 2 = 10, hence 100 + 10.
        EXPECT_EQ(windowCell(s, kInter, 1, 2), 110.0);
        // Without changeBoth the matrix that is not being edited keeps its zeros from the fresh
        // state, and its backup stays valid.
        EXPECT_EQ(windowCell(s, kIntra, 1, 2), both ? 110.0 : 0.0);
        EXPECT_FALSE(s.backupValid[kInter]);
        EXPECT_EQ(s.backupValid[kIntra], !both);
        EXPECT_EQ(s.matrices[kInter].at(0, 0), 0.0);  // the margin is never loaded
    }
}

// A failure is returned with the system's reason, changes nothing and is not announced as done.
TEST_F(SetupFilesTest, FilesThatCannotBeOpenedChangeNothingAndReportTheReason) {
    // A copy, since the comparisons below need the cells as they were before any load was tried.
    const EnhancementMatrix before = state_.matrices[kIntra];
    state_.backupValid[kIntra] = state_.backupValid[kInter] = true;
    EXPECT_EQ(readMatrixFile(state_, path("missing.mtx")), std::errc::no_such_file_or_directory);
    EXPECT_EQ(state_.matrices[kIntra].cells, before.cells);
    EXPECT_TRUE(state_.backupValid[kIntra]);

    Progress in;
    EXPECT_EQ(readSetupFile(state_, path("missing.all"), in.stream), std::errc::no_such_file_or_directory);
    // The announcement comes before the file is opened, so it is printed even when opening fails;
    // the closing "Read Reloadable File" must not follow.
    EXPECT_EQ(in.text(), " into both matrices and coefficients\n");
    EXPECT_EQ(state_.matrices[kIntra].cells, before.cells);
    EXPECT_EQ(state_.levelL, 1.0);
    EXPECT_TRUE(state_.backupValid[kInter]);

    // A folder opens but cannot be read.
    fs::create_directory(path("folder.all"));
    EXPECT_EQ(readSetupFile(state_, path("folder.all"), nullptr), std::errc::is_a_directory);
    EXPECT_EQ(state_.matrices[kIntra].cells, before.cells);
    // Removed again so that the empty-folder check below sees nothing but what the failed save may
    // have left.
    fs::remove(path("folder.all"));

    const std::string unwritable = path("no/such/folder/x.all");
    Progress out;
    EXPECT_EQ(writeSetupFile(state_, unwritable, out.stream), std::errc::no_such_file_or_directory);
    EXPECT_EQ(out.text(), "I am going to write coefficients to file " + unwritable +
                              " from both matrices and coefficients\n");
    // The writer neither creates missing parent folders nor leaves a temporary file behind.
    EXPECT_TRUE(folderEntries().empty());

    Progress done;
    EXPECT_FALSE(writeSetupFile(state_, path("ok.all"), done.stream));
    EXPECT_NE(done.text().find("Wrote Reloadable File\n"), std::string::npos);
    EXPECT_FALSE(readSetupFile(state_, path("ok.all"), nullptr));
}

TEST_F(SetupFilesTest, SpinPositionsForLevel) {
    // The level is rounded to tenths before it is split: 0.96 becomes 1.0 and gives 1 and 0, not 0
    // and 10. The fine part carries no sign, so -3.5 gives -3 and 5, and -0.5 gives 0 and 5.
    // Converting a double outside the range of int is undefined in C++, so huge levels must end at
    // the int limits and NaN at 0, 0.
    const struct {
        double level;
        int coarse, fine;
    } cases[] = {{-3.5, -3, 5}, {1.0, 1, 0}, {250.0, 250, 0}, {-0.5, 0, 5}, {0.96, 1, 0},
                 {1e300, std::numeric_limits<int>::max(), 0}, {-1e300, std::numeric_limits<int>::min(), 0},
                 {std::numeric_limits<double>::quiet_NaN(), 0, 0}};
    for (const auto& c : cases) {
        const SpinPositions p = spinPositionsForLevel(c.level);
        EXPECT_EQ(p.coarse, c.coarse) << c.level;
        EXPECT_EQ(p.fine, c.fine) << c.level;
    }
}

// Saving replaces the previous file only once the new one is complete.
TEST_F(SetupFilesTest, FailedSaveKeepsThePreviousFile) {
    const std::string previous = "previous contents\n";

    // A folder part that is a plain file: nothing can be created there.
    writeText(path("plain"), previous);
    EXPECT_TRUE(writeMatrixFile(state_, path("plain/x.mtx"), nullptr));
    EXPECT_EQ(readText(path("plain")), previous);

    // Writing fails part-way (file size limit): the old target stays and no temporary is left.
    const std::string target = path("kept.all");
    writeText(target, previous);
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Passing the size limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, the write fails with EFBIG instead, the file_too_large expected below.
    auto* oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit tight = saved;
    // Well below the size of a setup file, whose 130 lines need more than 100 bytes. Lowering the
    // soft limit alone lets an ordinary user raise it again.
    tight.rlim_cur = 100;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tight), 0);
    Progress out;
    // The result is kept and checked later: the limit holds for the whole process, so it is
    // restored before anything else is written.
    const std::error_code error = writeSetupFile(state_, target, out.stream);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(error, std::errc::file_too_large);
    EXPECT_EQ(readText(target), previous);
    // "plain" is left from the first part of the test; a third name would be a temporary file.
    EXPECT_EQ(folderEntries(), (std::vector<std::string>{"kept.all", "plain"}));
    EXPECT_EQ(out.text().find("Wrote Reloadable File\n"), std::string::npos);

    // A target that is a folder is left alone as well.
    fs::create_directory(path("folder.mtx"));
    EXPECT_TRUE(writeMatrixFile(state_, path("folder.mtx"), nullptr));
    EXPECT_TRUE(fs::is_directory(path("folder.mtx")));
    EXPECT_EQ(folderEntries(), (std::vector<std::string>{"folder.mtx", "kept.all", "plain"}));
}

TEST_F(SetupFilesTest, SaveKeepsModeAndWritesThroughLinks) {
    const std::string target = path("m.mtx");
    writeText(target, "old\n");
    ::chmod(target.c_str(), 0640);
    // Replacing a file by renaming onto the link's own name would turn the link into a plain file.
    // The save has to reach the target behind it.
    fs::create_symlink(target, path("link.mtx"));
    EXPECT_FALSE(writeMatrixFile(state_, path("link.mtx"), nullptr));
    EXPECT_TRUE(fs::is_symlink(path("link.mtx")));
    EXPECT_EQ(readText(target).substr(0, 5), "1.00\n");
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    // The mask drops the file type bits and keeps the permission bits, with set-user-ID,
    // set-group-ID and sticky.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(folderEntries(), (std::vector<std::string>{"link.mtx", "m.mtx"}));
}

// A FIFO (or a device, or a folder) chosen in the dialog: the loaders read regular files only, so
// they neither wait for a writer nor read without end; they say why, and change nothing, as for a
// file that cannot be opened.
TEST_F(SetupFilesTest, LoadersReadRegularFilesOnly) {
    const std::string fifo = path("pipe.all");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directory(path("folder.all"));
    const EnhancementMatrix before = state_.matrices[kIntra];
    for (const std::string& file : {fifo, std::string("/dev/zero"), path("folder.all")}) {
        SCOPED_TRACE(file);
        std::string matrixFailure, setupFailure;
        // Both start at the failing answer, so the checks below pass only if the loaders really
        // reported an error.
        bool matrixRead = true, setupRead = true;
        // A loader that blocks in open is released by opening the FIFO's other end, so that the
        // test fails instead of hanging.
        auto loading = std::async(std::launch::async, [&] {
            const std::error_code matrixError = readMatrixFile(state_, file);
            const std::error_code setupError = readSetupFile(state_, file, nullptr);
            matrixRead = !matrixError;
            setupRead = !setupError;
            matrixFailure = matrixError.message();
            setupFailure = setupError.message();
        });
        // The 30 seconds are only a limit for a blocked loader. A future from std::async waits for
        // its task when destroyed, so leaving the loop body early would hang as well; the blocked
        // loader has to be released first.
        if (loading.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
            ADD_FAILURE() << "a loader waited for a writer";
            // Repeated because the two loaders run one after the other and each may block. With
            // O_NONBLOCK the open fails at once when no reader is there, and closing the
            // descriptor gives a released reader the end of the file.
            do {
                const int release = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
                if (release >= 0) ::close(release);
            } while (loading.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready);
        }
        EXPECT_FALSE(matrixRead);
        EXPECT_FALSE(setupRead);
        EXPECT_NE(matrixFailure.find(file == path("folder.all") ? "is a folder" : "is not a regular file"),
                  std::string::npos)
            << matrixFailure;
        EXPECT_EQ(setupFailure, matrixFailure);
        EXPECT_EQ(state_.matrices[kIntra].cells, before.cells);
        EXPECT_EQ(state_.levelL, 1.0);
    }
    const std::error_code missing = readMatrixFile(state_, path("missing.mtx"));
    EXPECT_NE(missing.message().find("No such file"), std::string::npos) << missing.message();
    writeText(path("good.mtx"), numberLines(64, 100.0));
    EXPECT_FALSE(readMatrixFile(state_, path("good.mtx")));
}

// Numbers that are not finite cannot be held by any limit or cell code: they count as unreadable,
// and the replacement rule of the readers applies. Every finite number stays as read, however large.
TEST_F(SetupFilesTest, NonFiniteNumbersCountAsUnreadable) {
    // cellAfterGood is expected in the cell that follows the good 100, so 100.0 marks a token
    // counted as unreadable, and level 4.0 likewise means that L was kept. 1e999 overflows a
    // double and counts as infinite; 1e-320 is below the normal range but still finite.
    const struct {
        const char* token;
        double cellAfterGood, level;
    } cases[] = {
        {"nan", 100.0, 4.0},  {"-nan", 100.0, 4.0}, {"inf", 100.0, 4.0}, {"-Infinity", 100.0, 4.0},
        {"1e999", 100.0, 4.0}, {"-1e308", -1e308, -1e308}, {"1e-320", 1e-320, 1e-320},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.token);
        // The token at the second cell, as L and as k; the first cell is good.
        writeText(path("odd.all"), "100\n" + std::string(c.token) + "\n" + numberLines(126, 0.0) + c.token + "\n" +
                                       c.token + "\n");
        // The 100, the token and 126 zeros make 128 cells, which puts the last two tokens at L and
        // k.
        EnhancementState s;
        s.levelL = 4.0;
        s.factorK = 1.5;
        EXPECT_FALSE(readSetupFile(s, path("odd.all"), nullptr));
        EXPECT_EQ(windowCell(s, kIntra, 0, 1), c.cellAfterGood);
        EXPECT_EQ(s.levelL, c.level);
        EXPECT_EQ(s.factorK, c.level == 4.0 ? 1.5 : c.level);

        // First in a matrix file: 8.0, as before any good value.
        writeText(path("odd.mtx"), std::string(c.token) + "\n2\n");
        EnhancementState m;
        EXPECT_FALSE(readMatrixFile(m, path("odd.mtx")));
        EXPECT_EQ(windowCell(m, kIntra, 0, 0), c.cellAfterGood == 100.0 ? 8.0 : c.cellAfterGood);
        // Unlike a word such as "oops", a non-finite number does not end the reading: the 2 after
        // it still reaches its own cell.
        EXPECT_EQ(windowCell(m, kIntra, 0, 1), 2.0);
    }
}

// A file that may be written is saved even where the folder does not let it be replaced; run as
// another user, since the owner of the test folder may write anywhere when it is root.
TEST_F(SetupFilesTest, WritableFileInReadOnlyFolderIsStillSaved) {
    const std::string target = path("kept.mtx");
    writeText(target, "old\n");
    ::chmod(target.c_str(), 0666);
    ::chmod(dir_.c_str(), 0555);
    // Root passes the kernel's permission checks, so the read-only folder would not hinder it and
    // the case would go untested.
    const bool root = ::geteuid() == 0;
    std::error_code error;
    if (root) {
        // The check of the folder is the kernel's: as root, drop to nobody for the save alone.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The group goes first, since after setuid the process may no longer change it. Exit
            // code 3 tells a failed drop of rights from a failed save, which gives 1.
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
            ::_exit(writeMatrixFile(state_, target, nullptr) ? 1 : 0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // The whole status is checked because a child killed by a signal has no exit code to
        // compare.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    } else {
        error = writeMatrixFile(state_, target, nullptr);
        EXPECT_FALSE(error) << error.message();
    }
    ::chmod(dir_.c_str(), 0755);
    EXPECT_EQ(readText(target).substr(0, 5), "1.00\n");
    EXPECT_EQ(folderEntries(), (std::vector<std::string>{"kept.mtx"}));
}

}  // namespace
}  // namespace kova
