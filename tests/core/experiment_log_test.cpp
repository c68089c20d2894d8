/*
 * Pins down the text and the file rules of an experiment's results log. The first tests compare
 * trial records and header pieces with exact strings and touch no files; the fixture tests make
 * real files and links, then read them back. Results of create, write and close read like error
 * codes: false means no error was reported, so EXPECT_FALSE marks the calls expected to go
 * through.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/experiment/ExperimentLog.h"
#include "tests/support/TestFiles.h"

namespace kova {
namespace {

namespace fs = std::filesystem;

// Each test works in a fresh temporary working directory, as the results file is named relative
// to it.
class ExperimentLogFile : public testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(workDir_.path().empty()); }
    static std::string contents(const std::string& path) { return test::readWholeFile(path); }
    test::TemporaryWorkDir workDir_{"experiment_log"};
};

TEST(TrialRecord, Formatting) {
    // The last number picks the word for video_type: 0 training, 1 dark, 2 hi_action, 3
    // low_action, 4 cartoon. Six decimals also absorb the rounding of -20.0 + 0.1, printed as
    // -19.900000.
    struct Case {
        TrialRecordValues values;
        const char* line;
    } cases[] = {
        {{1, 10, 3, 0.0, true, 0}, "n=1,v=10,t=3,l=0.000000,ring=yes,video_type=training\n"},
        {{2, 21, 0, -20.0, false, 3}, "n=2,v=21,t=0,l=-20.000000,ring=no,video_type=low_action\n"},
        {{2, 21, 5120, -20.0 + 0.1, false, 3}, "n=2,v=21,t=5120,l=-19.900000,ring=no,video_type=low_action\n"},
        {{4, 92, 119999, 60.0, true, 1}, "n=4,v=92,t=119999,l=60.000000,ring=yes,video_type=dark\n"},
        {{5, 31, 7, 12.5, true, 2}, "n=5,v=31,t=7,l=12.500000,ring=yes,video_type=hi_action\n"},
        {{17, 82, 42, -100.0, false, 4}, "n=17,v=82,t=42,l=-100.000000,ring=no,video_type=cartoon\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(formatTrialRecord(c.values), std::string(c.line));
}

// Types run from 0 to 4, so 5 and -1 are the nearest values outside; both give an empty result.
TEST(TrialRecord, NoRecordOutsideTheContentTypes) {
    EXPECT_FALSE(formatTrialRecord({3, 22, 0, 60.0, false, 5}));
    EXPECT_FALSE(formatTrialRecord({3, 22, 0, 60.0, false, -1}));
}

// 1e300 has 301 digits before the point, more than a small fixed buffer holds. Only start and tail
// are compared, as the digits between are those of the nearest double, not all zeros.
TEST(TrialRecord, HugeLevelIsFormattedInFull) {
    auto line = formatTrialRecord({1, 10, 0, 1e300, false, 0});
    ASSERT_TRUE(line);
    EXPECT_GT(line->size(), 300u);
    EXPECT_EQ(line->substr(0, 19), "n=1,v=10,t=0,l=1000");
    const std::string tail = ".000000,ring=no,video_type=training\n";
    EXPECT_EQ(line->substr(line->size() - tail.size()), tail);
}

TEST(ResultsHeader, PiecesKeepTheSubjectIdAsText) {
    // Used as a printf format, this id would make %s and %n reach for missing arguments; it has to
    // pass through as plain data.
    auto pieces = headerPieces("P%s07 %n", 3);
    EXPECT_EQ(pieces, (std::array<std::string, 6>{"sID=", "P%s07 %n", "\n", "sequence=", "3", "\n"}));
}

TEST_F(ExperimentLogFile, SubjectIdChecks) {
    std::ofstream("taken") << "x";
    ASSERT_EQ(::mkdir("folder", 0700), 0);
    // A check that follows links would find nothing here, yet the name is taken.
    ASSERT_EQ(::symlink("nowhere", "dangling"), 0);
    // Blanks around a visible character are accepted, blanks alone are not. The id with a zero
    // byte is built with its length, as a plain literal would end at the zero.
    struct Case {
        std::string id;
        SubjectIdProblem problem;
    } cases[] = {
        {"P07", SubjectIdProblem::none},
        {"P 07", SubjectIdProblem::none},
        {" P07 ", SubjectIdProblem::none},
        {"...", SubjectIdProblem::none},
        {"", SubjectIdProblem::notAFileName},
        {"   ", SubjectIdProblem::notAFileName},
        {"\t", SubjectIdProblem::notAFileName},
        {".", SubjectIdProblem::notAFileName},
        {"..", SubjectIdProblem::notAFileName},
        {"a/b", SubjectIdProblem::notAFileName},
        {"/tmp/x", SubjectIdProblem::notAFileName},
        {std::string("P\0x", 3), SubjectIdProblem::notAFileName},
        {"taken", SubjectIdProblem::fileExists},
        {"folder", SubjectIdProblem::fileExists},
        {"dangling", SubjectIdProblem::fileExists},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(checkSubjectId(c.id), c.problem) << '"' << c.id << '"';
        EXPECT_EQ(subjectIdMessage(c.problem) == nullptr, c.problem == SubjectIdProblem::none);
    }
}

TEST_F(ExperimentLogFile, WriterCreatesWritesAndFlushesEveryPiece) {
    ExperimentLog log;
    EXPECT_FALSE(log.isOpen());
    EXPECT_FALSE(log.write("lost before open"));
    ASSERT_FALSE(log.create("P 07"));
    for (const std::string& piece : headerPieces("P 07%d", 3)) {
        EXPECT_FALSE(log.write(piece));
        // Read by another stream while still open: nothing waits in a buffer.
        EXPECT_EQ(contents("P 07").substr(contents("P 07").size() - piece.size()), piece);
    }
    EXPECT_FALSE(log.write(*formatTrialRecord({1, 10, 2, 0.0, true, 0})));
    // The exact match also shows that the text written before create was dropped, though that
    // write reported no error.
    EXPECT_EQ(contents("P 07"),
              "sID=P 07%d\nsequence=3\nn=1,v=10,t=2,l=0.000000,ring=yes,video_type=training\n");
    EXPECT_FALSE(log.close());
    EXPECT_FALSE(log.isOpen());
    EXPECT_FALSE(log.write("after close"));
    EXPECT_EQ(contents("P 07").find("after close"), std::string::npos);
}

TEST_F(ExperimentLogFile, WriterNeverReplacesAFile) {
    std::ofstream("P07") << "earlier run\n";
    ExperimentLog log;
    EXPECT_TRUE(log.create("P07"));
    EXPECT_FALSE(log.isOpen());
    EXPECT_EQ(contents("P07"), "earlier run\n");
    // Creating through this link would make target, so the link itself has to count as a taken
    // name.
    ASSERT_EQ(::symlink("target", "link"), 0);
    EXPECT_TRUE(log.create("link"));
    EXPECT_FALSE(fs::exists("target"));
    EXPECT_TRUE(log.create("no-such-folder/P07"));
}

TEST_F(ExperimentLogFile, DestructorClosesTheFile) {
    {
        ExperimentLog log;
        ASSERT_FALSE(log.create("P08"));
        EXPECT_FALSE(log.write("sID=P08\n"));
    }
    EXPECT_EQ(contents("P08"), "sID=P08\n");
}

}  // namespace
}  // namespace kova
