// Reading results files back: a realistic run, the variants a researcher will hand the tool (Windows
// line ends, a copy of the on-screen view, an interrupted run), malformed files with line numbers,
// and what is not a results file at all (folders, devices, pipes, huge files).

#include "analysis/ResultsFile.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace kova {
namespace {

// The file of a text that must parse.
ResultsFile parsed(std::string_view text, const ResultsParseOptions& options = {}) {
    // Parses in memory, so no file is needed. The default options argument lets most tests omit
    // it; the truncation test passes its own.
    ResultsRead read = parseResultsText(text, options);
    // EXPECT rather than ASSERT, because ASSERT's bare return does not compile in a function that
    // returns a value. The error is dereferenced only when the check fails, since gtest evaluates
    // the streamed message only then. The caller still gets whatever file the failed read holds.
    EXPECT_TRUE(read.ok()) << read.error->text();
    return read.file;
}

// A short run: the training trial with three steps (one fine), a plain trial and a ring trial.
const std::string kRun =
    "sID=P07\n"
    "sequence=3\n"
    "n=1,v=10,t=2,l=0.000000,ring=yes,video_type=training\n"
    "n=1,v=10,t=3120,l=2.000000,ring=yes,video_type=training\n"
    "n=1,v=10,t=5004,l=4.000000,ring=yes,video_type=training\n"
    "n=1,v=10,t=6110,l=3.900000,ring=yes,video_type=training\n"
    "n=2,v=41,t=4,l=60.000000,ring=no,video_type=cartoon\n"
    "n=2,v=41,t=2500,l=55.000000,ring=no,video_type=cartoon\n"
    "n=3,v=42,t=3,l=-20.000000,ring=yes,video_type=cartoon\n";

// A folder of results files, removed at the end of the test.
class TempDir {
public:
    // Returns the full path, so a call can be handed straight to readResultsFile. The path is
    // usable only while this TempDir lives.
    std::string write(const std::string& name, const std::string& content) const {
        test::writeWholeFile(dir_.file(name), content);
        return dir_.file(name);
    }
    // Only builds the name and creates nothing, which lets a test put a pipe or a folder there
    // instead of a file.
    std::string path(const std::string& name) const { return dir_.file(name); }

private:
    test::TemporaryDirectory dir_{"results"};
};

// The search resumes behind the inserted text. Turning "\n" into "\r\n" in "a\nb" matches at 1 and
// goes on at 3; going on at 2 would find the inserted "\n" again, without end. The text in from
// must not be empty, as an empty string matches at every position and the loop would not finish.
std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

TEST(ResultsFile, ReadsARealisticRunFromDisk) {
    TempDir dir;
    ResultsRead read = readResultsFile(dir.write("P07", kRun));
    ASSERT_TRUE(read.ok()) << read.error->text();
    const ResultsFile& file = read.file;

    EXPECT_EQ(file.subjectId, "P07");
    EXPECT_EQ(file.sequence, 3);
    // ASSERT, because the fixed indexes 3, 5 and 6 below would run past a shorter list.
    ASSERT_EQ(file.records.size(), 7u);
    const ResultsRecord& fine = file.records[3];
    EXPECT_EQ(fine.trial, 1);
    EXPECT_EQ(fine.video, 10);
    EXPECT_EQ(fine.timeMs, 6110);
    EXPECT_DOUBLE_EQ(fine.level, 3.9);
    EXPECT_TRUE(fine.ring);
    EXPECT_EQ(fine.contentType, 0);
    EXPECT_EQ(fine.lineNumber, 6);
    const ResultsRecord& plain = file.records[5];
    EXPECT_EQ(plain.trial, 2);
    EXPECT_EQ(plain.video, 41);
    EXPECT_DOUBLE_EQ(plain.level, 55.0);
    EXPECT_FALSE(plain.ring);
    // Content types are checked as numbers: cartoon reads as 4, training above as 0.
    EXPECT_EQ(plain.contentType, 4);
    EXPECT_DOUBLE_EQ(file.records[6].level, -20.0);
    EXPECT_TRUE(file.droppedTruncatedLine.empty());
}

TEST(ResultsFile, AcceptsTheVariantsOfTheSameRun) {
    // The reference comes from the same parser, so this test shows only that the variants agree
    // with it; the values themselves are pinned down by the test that reads from disk.
    const ResultsFile reference = parsed(kRun);
    // Only the final line end goes; the last record keeps all its fields. Such a file must parse,
    // unlike one whose last line stops inside a record.
    const std::string withoutLastLineEnd = kRun.substr(0, kRun.size() - 1);
    for (const std::string& text : {replaceAll(kRun, "\n", "\r\n"), "FORMAT VERSION 1\n" + kRun,
                                    "FORMAT VERSION 1\r\n\r\n" + replaceAll(kRun, "\n", "\r\n") + "\r\n",
                                    withoutLastLineEnd, kRun + "\n\n"}) {
        SCOPED_TRACE(text);
        ResultsFile file = parsed(text);
        EXPECT_EQ(file.subjectId, "P07");
        EXPECT_EQ(file.sequence, 3);
        ASSERT_EQ(file.records.size(), reference.records.size());
        for (std::size_t i = 0; i < file.records.size(); ++i) {
            // Line numbers are left out of the comparison because they rightly differ: a "FORMAT
            // VERSION 1" line in front moves each record down by one.
            EXPECT_EQ(file.records[i].trial, reference.records[i].trial);
            EXPECT_EQ(file.records[i].timeMs, reference.records[i].timeMs);
            EXPECT_DOUBLE_EQ(file.records[i].level, reference.records[i].level);
        }
    }
}

TEST(ResultsFile, SubjectIdIsTakenAsTyped) {
    // The ID holds a comma and a piece that looks like a record field, so it must run to the
    // line's end without being split. A header with no records is a valid file.
    ResultsFile file = parsed("sID=A&B <x>, n=1\nsequence=12\n");
    EXPECT_EQ(file.subjectId, "A&B <x>, n=1");
    EXPECT_EQ(file.sequence, 12);
    EXPECT_TRUE(file.records.empty());
}

// One row of the table below: line is the 1-based line the error must name, and says is a part of
// its text, not the whole.
struct MalformedCase {
    const char* name;
    std::string text;
    int line;
    const char* says;
    bool notResults = false;  // does not even start like a results file
};

TEST(ResultsFile, MalformedFilesNameTheLineAndWhatWasExpected) {
    const std::string header = "sID=P07\nsequence=3\n";
    const std::string first = "n=1,v=10,t=2,l=0.000000,ring=yes,video_type=training\n";
    const MalformedCase cases[] = {
        {"empty file", "", 1, "expected the header line \"sID=<subject ID>\" but the file ends", true},
        {"no header", first, 1, "expected the header line \"sID=<subject ID>\" but found \"n=1,", true},
        {"a run log", "\n12:01:07 Program start\n\nsID=P07\nsequence=3\n", 2, "found \"12:01:07", true},
        {"no sequence line", "sID=P07\n" + first, 2, "expected the header line \"sequence=<number>\""},
        {"sequence not a number", "sID=P07\nsequence=three\n", 2, "\"sequence=three\""},
        {"header only, cut", "sID=P07\n", 2, "\"sequence=<number>\" but the file ends"},
        {"other format version", "FORMAT VERSION 2\n" + header, 1, "unsupported \"FORMAT VERSION 2\""},
        {"not a record", header + first + "Video 21\n", 4, "expected a trial record"},
        {"fields out of order", header + "n=1,t=2,v=10,l=0.000000,ring=yes,video_type=training\n", 3,
         "expected field 2 \"v=...\" but found \"t=2\""},
        {"missing field", header + "n=1,v=10,t=2,l=0.000000,ring=yes\n", 3, "expected field \"video_type=\""},
        {"bad trial number", header + "n=x,v=10,t=2,l=0.000000,ring=yes,video_type=training\n", 3,
         "field \"n\": expected a trial number but found \"x\""},
        {"trial number zero", header + "n=0,v=10,t=2,l=0.000000,ring=yes,video_type=training\n", 3, "start at 1"},
        {"bad time", header + "n=1,v=10,t=2.5,l=0.000000,ring=yes,video_type=training\n", 3, "field \"t\""},
        {"bad level", header + "n=1,v=10,t=2,l=high,ring=yes,video_type=training\n", 3, "field \"l\""},
        {"level not finite", header + "n=1,v=10,t=2,l=nan,ring=yes,video_type=training\n", 3, "field \"l\""},
        {"bad ring", header + "n=1,v=10,t=2,l=0.000000,ring=1,video_type=training\n", 3,
         "field \"ring\": expected yes or no"},
        {"unknown video type", header + first + "n=2,v=21,t=2,l=-20.000000,ring=no,video_type=drama\n", 4,
         "unknown video type \"drama\""},
        {"text after the record", header + "n=1,v=10,t=2,l=0.000000,ring=yes,video_type=training,x=1\n", 3,
         "unknown video type \"training,x=1\""},
        {"trial numbers going backwards",
         header + "n=2,v=21,t=2,l=-20.000000,ring=no,video_type=low_action\n" + first, 4,
         "trial 1 follows trial 2: trial numbers must not go backwards"},
        {"video changes within a trial", header + first + "n=1,v=21,t=900,l=2.000000,ring=yes,video_type=training\n",
         4, "trial 1 has video 21 but its first record (line 3) has 10"},
        {"empty lines are counted", "sID=P07\n\nsequence=3\n\nbad\n", 5, "found \"bad\""},
        {"garbage before the last line", header + first + "n=1,v=1\n" + first, 4, "expected field \"t=\""},
    };
    for (const MalformedCase& c : cases) {
        SCOPED_TRACE(c.name);
        ResultsRead read = parseResultsText(c.text);
        // ASSERT leaves the whole test, so rows after an accepted one do not run; going on would
        // dereference an error that is not there.
        ASSERT_FALSE(read.ok()) << "accepted";
        const ResultsError& error = *read.error;
        EXPECT_EQ(error.lineNumber, c.line);
        // rfind with position 0 can match only at the start, so this checks that the text begins
        // with "line N: ".
        EXPECT_EQ(error.text().rfind("line " + std::to_string(c.line) + ": ", 0), 0u) << error.text();
        EXPECT_NE(error.text().find(c.says), std::string::npos) << error.text();
        // Holds even for the "missing field" row, whose bad record is the last line: it ends with
        // a line break, so it counts as malformed, not cut off.
        EXPECT_FALSE(error.truncatedLastLine);
        EXPECT_EQ(error.notAResultsFile, c.notResults);
    }
}

TEST(ResultsFile, ACutOffLastLineIsAnErrorUnlessDroppingIsAsked) {
    const std::string text = kRun + "n=3,v=42,t=2210,l=-17.0";
    ResultsRead read = parseResultsText(text);
    ASSERT_FALSE(read.ok()) << "accepted";
    EXPECT_EQ(read.error->lineNumber, 10);
    EXPECT_TRUE(read.error->truncatedLastLine);
    EXPECT_FALSE(read.error->notAResultsFile);
    EXPECT_NE(read.error->text().find("ends in the middle of a record"), std::string::npos) << read.error->text();

    ResultsParseOptions options;
    options.dropTruncatedLastLine = true;
    ResultsFile file = parsed(text, options);
    // The seven whole records survive, and the dropped text and its line number are kept so that a
    // caller can report them.
    EXPECT_EQ(file.records.size(), 7u);
    EXPECT_EQ(file.droppedTruncatedLine, "n=3,v=42,t=2210,l=-17.0");
    EXPECT_EQ(file.droppedTruncatedLineNumber, 10);
}

// Only regular files within the size limit are read; a pipe must not block and a device must not
// be read for ever.
TEST(ResultsFile, ReadsRegularFilesOfBoundedSizeOnly) {
    TempDir dir;
    const std::string fifo = dir.path("fifo");
    // Nothing ever opens this pipe for writing, so a plain blocking open for reading would hang
    // the test rather than fail it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The 200 added line ends exceed the 100 bytes of slack in the limit below. Trailing empty
    // lines are valid content, so size alone can be the reason for refusal.
    const std::string big = dir.write("big", kRun + std::string(200, '\n'));
    std::filesystem::create_directory(dir.path("folder"));
    ResultsParseOptions small;
    small.maxBytes = kRun.size() + 100;

    struct Case {
        std::string path;
        std::string says;
    };
    // /dev/zero never ends, while /dev/null reads as empty; both must be refused for their file
    // type, not for their content. The text for the big file takes the limit as it stands here, so
    // the limit may change only after the loop.
    const Case cases[] = {
        {"/nonexistent/kova/P07", "cannot open the file: No such file"},
        {dir.path("folder"), "is a folder"},
        {fifo, "is not a regular file"},
        {"/dev/zero", "is not a regular file"},
        {"/dev/null", "is not a regular file"},
        {big, "is too large for a results file (more than " + std::to_string(small.maxBytes) + " bytes)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        ResultsRead read = readResultsFile(c.path, small);
        ASSERT_FALSE(read.ok());
        EXPECT_EQ(read.error->lineNumber, 0);
        EXPECT_NE(read.error->text().find(c.says), std::string::npos) << read.error->text();
    }
    // Exactly at the limit is still read.
    small.maxBytes = kRun.size();
    // The limit is inclusive: a file of kRun.size() bytes passes when maxBytes is that same
    // number.
    EXPECT_TRUE(readResultsFile(dir.write("exact", kRun), small).ok());
}

}  // namespace
}  // namespace kova
