/*
 * Checks a study as data: the built-in one against the trial tables, then the way from study to
 * text and back, and last the refusal of bad input. Most tests start from one small valid text,
 * change a single place in it with replaced() and hand the result to parseStudyText or, through a
 * temporary directory, to readStudyFile. A good text must give an equal Study, whether its
 * sequences stand inline or in a CSV file. A bad one must give a first problem whose file, line,
 * field and message are all checked, with the expected line worked out from the changed text by
 * lineOf().
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>

#include "core/experiment/Study.h"
#include "core/experiment/StudyFile.h"
#include "core/experiment/TrialSequence.h"
#include "core/experiment/TrialTables.h"
#include "tests/support/TestFiles.h"

namespace kova {
namespace {

// A small study, as a researcher would write it: every field once.
const std::string kSmallStudy = R"([study]
name = "small"
version = "2"

[trials]
length_seconds = 60
high_start_level = 50.5
low_start_level = 50

[training]
clip = 1
step_size = 2

[staircase]
reversal_step_size = 2
settled_step_size = 1
settled_reach = 2

[ring_schedule]
ring_seconds = 2
corner_seconds = 1

[analysis]
threshold_reversals = 4

[[clips]]
number = 1
file = "clips/training.mpg"
seek_seconds = 0
content = "training"

[[clips]]
number = 21
file = "clips/21.mpg"
seek_seconds = 30
content = "dark"

[[clips]]
number = 22
file = "clips/22.mpg"
seek_seconds = 45
content = "cartoon"

[sequences]
rows = [
  { starts = "low", step_sizes = [3, 4], clips = [1, 21, 22] },
  { starts = "high", step_sizes = [4, 3], clips = [1, 22, 21] },
]
)";

// The same two sequences as the inline rows of the small study, made harder to read on purpose:
// CRLF line ends, an empty line between the rows and quotes around some fields. None of these may
// change the study.
const std::string kSmallCsv =
    "sequence,starts,step 1,step 2,trial 1,trial 2,trial 3\r\n"
    "1,low,3,4,1,21,22\r\n"
    "\r\n"
    "\"2\",\"high\",4,3,1,22,21\r\n";

// Changes the one place where from occurs. Both checks guard the test data: a text that is
// missing, or that occurs twice, would otherwise test something other than what the case says.
// When from is missing, at + 1 wraps to 0, the second search finds nothing either, and the text
// comes back unchanged.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    EXPECT_EQ(text.find(from, at + 1), std::string::npos) << "not unique: " << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

int64_t lineOf(const std::string& text, const std::string& anchor) {
    const std::size_t at = text.find(anchor);
    if (at == std::string::npos) return -1;
    return 1 + std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n');
}

TEST(Study, TheBuiltInStudyIsTheTrialTables) {
    const Study& study = builtInStudy();
    EXPECT_EQ(study.name, "built-in");
    // Fatal on a mismatch, because the loop below indexes sequences by every number up to
    // kSequenceCount.
    ASSERT_EQ(study.sequences.size(), static_cast<std::size_t>(kSequenceCount));
    EXPECT_EQ(trialsPerRun(study), kTrialsPerRun);
    // The study holds seconds where the trial logic holds milliseconds.
    EXPECT_EQ(study.trialSeconds * 1000, kTrialLengthMs);
    EXPECT_EQ(study.highStartLevel, kHighStartLevel);
    EXPECT_EQ(study.lowStartLevel, kLowStartLevel);
    EXPECT_EQ(study.trainingClip, kTrainingVideo);
    EXPECT_EQ(study.clips.size(), ClipTable.size());
    EXPECT_EQ(study.clips.front().number, kTrainingVideo);
    // A clip's index in the study must equal its index in the table, so the two lists have to keep
    // the same order.
    EXPECT_EQ(studyClipIndex(study, 52), findClip(52)->clipIndex);
    EXPECT_EQ(findStudyClip(study, 21)->file, "C:/video/21.VOB");
    EXPECT_EQ(findStudyClip(study, 21)->seekSeconds, 319);
    // Every test trial of every sequence takes the step size the trial logic plans for it.
    for (int s = 1; s <= kSequenceCount; ++s) {
        // Sequences are numbered from 1 and stored from 0.
        const StudySequence& sequence = study.sequences[static_cast<std::size_t>(s - 1)];
        EXPECT_EQ(sequence.startsHigh, SequenceTable[static_cast<std::size_t>(s - 1)].flag != 0);
        // Starts at 2, since trial 1 is the training trial and takes no size from the sequence.
        for (int trial = 2; trial <= kTrialsPerRun; ++trial) {
            const int32_t clip = sequence.clips[static_cast<std::size_t>(trial - 1)];
            // Four sizes serve the sixteen test trials in turn: trials 2 to 5 take entries 0 to 3,
            // trial 6 takes entry 0 again, and trial 17 takes entry 15 % 4 = 3.
            EXPECT_EQ(sequence.stepSizes[static_cast<std::size_t>((trial - 2) % 4)], plannedStepSize(s, trial, clip));
        }
    }
}

TEST(Study, TheWrittenOutStudyReadsBackAsTheSameStudy) {
    test::TemporaryDirectory dir("study");
    // The list holds copies of both studies, so neither depends on the parse result it was taken
    // from. If the small study did not parse, value() would throw here.
    for (const Study& study : {builtInStudy(), parseStudyText(kSmallStudy, "small.toml", {}).study.value()}) {
        SCOPED_TRACE(study.name);
        const std::string path = dir.file(study.name + ".toml");
        test::writeWholeFile(path, studyText(study));
        const StudyRead read = readStudyFile(path);
        ASSERT_TRUE(read.ok()) << read.problemText();
        EXPECT_EQ(*read.study, study);
        // Writing the study that was read must give the same bytes again. This also catches a
        // difference that shows in the text but that the comparison of the two studies leaves out.
        EXPECT_EQ(studyText(*read.study), test::readWholeFile(path));
    }
}

TEST(Study, SequencesInACsvFileBesideTheStudyReadAsInline) {
    test::TemporaryDirectory dir("study_csv");
    // Runs from the rows key to the end of the text, which works because the sequences are the
    // last section. A section added after them would be cut away too.
    const std::string inlineRows = kSmallStudy.substr(kSmallStudy.find("rows = ["));
    // The study gives the bare name order.csv, which must be found in the directory of the study
    // file.
    test::writeWholeFile(dir.file("small.toml"), replaced(kSmallStudy, inlineRows, "csv = \"order.csv\"\n"));
    test::writeWholeFile(dir.file("order.csv"), kSmallCsv);
    const StudyRead fromCsv = readStudyFile(dir.file("small.toml"));
    ASSERT_TRUE(fromCsv.ok()) << fromCsv.problemText();
    const StudyRead fromRows = parseStudyText(kSmallStudy, "small.toml", {});
    ASSERT_TRUE(fromRows.ok()) << fromRows.problemText();
    EXPECT_EQ(*fromCsv.study, *fromRows.study);
    // Equality would also hold if both readers got the start level wrong in the same way, so the
    // values are checked against the text itself.
    EXPECT_TRUE(fromCsv.study->sequences[1].startsHigh);
    EXPECT_EQ(fromCsv.study->highStartLevel, 50.5);
    // Written as 50 without a decimal point in the study: a whole number is accepted as a level.
    EXPECT_EQ(fromCsv.study->lowStartLevel, 50.0);
}

TEST(Study, AStudyMayLeaveOutOrRepeatClipsWhenItSaysSo) {
    // Shows clip 21 twice and leaves out clip 22, so it breaks the rule of one showing for each
    // test clip while keeping the length of the sequence right.
    const std::string rows = R"(  { starts = "low", step_sizes = [3, 4], clips = [1, 21, 21] },)";
    const std::string uneven = replaced(kSmallStudy, R"(  { starts = "low", step_sizes = [3, 4], clips = [1, 21, 22] },)", rows);
    // Refused at first, which shows that the next read succeeds because of each_clip_once and not
    // because repeats are let through anyway.
    EXPECT_FALSE(parseStudyText(uneven, "s.toml", {}).ok());
    const StudyRead read = parseStudyText(replaced(uneven, "[sequences]\n", "[sequences]\neach_clip_once = false\n"), "s.toml", {});
    ASSERT_TRUE(read.ok()) << read.problemText();
    EXPECT_FALSE(read.study->eachClipOnce);
    EXPECT_EQ(read.study->sequences[0].clips, (std::vector<int32_t>{1, 21, 21}));
}

// One malformed study file: what is changed in the small study, and the problem it must give first.
struct Fault {
    const char* name;
    // from must occur exactly once in the small study. That is why the training step size is
    // looked up with a newline in front: reversal_step_size = 2 contains the same words.
    std::string from, to;
    std::string field;      // the field the problem names
    std::string fragment;   // a part of its message
    // Needed where the new text does not mark the line by itself. A deleted field is reported at
    // its section header, and a clip number given twice at its second place, so that anchor
    // includes the file line after it.
    std::string anchor;     // the text on the line it names: `to` when empty, none for line 0
    bool wholeFile = false; // the problem names no line
};

TEST(Study, EveryFaultIsRefusedNamingFileLineAndFieldAndWhatIsRight) {
    // Both rows are exact copies of lines in the small study, as replaced() requires; a change
    // there must be made here too.
    const std::string seq1 = R"(  { starts = "low", step_sizes = [3, 4], clips = [1, 21, 22] },)";
    const std::string seq2 = R"(  { starts = "high", step_sizes = [4, 3], clips = [1, 22, 21] },)";
    const std::vector<Fault> faults = {
        {"syntax", "length_seconds = 60", "length_seconds = = 60", "", "not a study file (TOML)", ""},
        {"unknown field", "length_seconds = 60", "lenght_seconds = 60", "trials.lenght_seconds",
         "unknown field: the fields here are length_seconds, high_start_level, low_start_level", ""},
        {"trial length zero", "length_seconds = 60", "length_seconds = 0", "trials.length_seconds",
         "0 is out of range: give a whole number of seconds from 1 to 3600", ""},
        {"trial length as text", "length_seconds = 60", "length_seconds = \"60\"", "trials.length_seconds",
         "is not a whole number: give a whole number of seconds from 1 to 3600", ""},
        {"start level above the limit", "high_start_level = 50.5", "high_start_level = 250.0",
         "trials.high_start_level", "250.0 is outside the level control's limits: give a level from -100.0 to 200.0", ""},
        {"start level missing", "low_start_level = 50\n", "", "trials.low_start_level",
         "missing: give a level from -100.0 to 200.0", "[trials]"},
        {"step size zero", "step_sizes = [3, 4], clips = [1, 21, 22]", "step_sizes = [3, 0], clips = [1, 21, 22]",
         "sequences.rows[1].step_sizes[2]", "0 is out of range: give a whole number from 1 to 100", ""},
        {"training step size negative", "\nstep_size = 2", "\nstep_size = -2", "training.step_size",
         "-2 is out of range: give a whole number from 1 to 100", "step_size = -2"},
        {"seek before the start", "seek_seconds = 30", "seek_seconds = -5", "clips[2].seek_seconds",
         "-5 is out of range: give a whole number of seconds from 0 to 9999", ""},
        {"seek beyond the seek line", "seek_seconds = 45", "seek_seconds = 10000", "clips[3].seek_seconds",
         "10000 is out of range: give a whole number of seconds from 0 to 9999", ""},
        {"path with a line break", "file = \"clips/21.mpg\"", "file = \"clips/21\\nadd x.mpg\"", "clips[2].file",
         "cannot be sent to the player: give the clip's name for the player", ""},
        {"empty path", "file = \"clips/22.mpg\"", "file = \"\"", "clips[3].file", "is empty: give the clip's name", ""},
        {"unknown content", "content = \"cartoon\"", "content = \"comedy\"", "clips[3].content",
         "\"comedy\" is not a content type: give one of \"training\", \"dark\"", ""},
        {"clip number twice", "number = 22", "number = 21", "clips[3].number",
         "clip 21 is given twice (first on line 32): give each clip a number of its own",
         "number = 21\nfile = \"clips/22.mpg\""},
        {"training clip not a clip", "clip = 1\n", "clip = 7\n", "training.clip",
         "clip 7 is not among the clips: give the number of a [[clips]] entry", ""},
        {"sequence misses a clip", seq2, R"(  { starts = "high", step_sizes = [4, 3], clips = [1, 21, 21] },)",
         "sequences.rows[2]", "shows clip 21 2 times: give every test clip once (or each_clip_once = false", ""},
        {"sequence names an unknown clip", seq1, R"(  { starts = "low", step_sizes = [3, 4], clips = [1, 21, 23] },)",
         "sequences.rows[1]", "trial 3 is clip 23, which is not among the clips", ""},
        {"sequence starts with a test clip", seq1, R"(  { starts = "low", step_sizes = [3, 4], clips = [21, 1, 22] },)",
         "sequences.rows[1]", "trial 1 is clip 21: the first trial must be the training clip 1", ""},
        {"sequences of different lengths", seq2, R"(  { starts = "high", step_sizes = [4, 3], clips = [1, 22] },)",
         "sequences.rows[2]", "2 trials, the first sequence has 3: give every sequence the same number of trials", ""},
        {"starts neither high nor low", seq1, R"(  { starts = "middle", step_sizes = [3, 4], clips = [1, 21, 22] },)",
         "sequences.rows[1].starts", "\"middle\" is neither: give \"high\" or \"low\"", ""},
        {"ring phase longer than the trial", "ring_seconds = 2", "ring_seconds = 61", "ring_schedule.ring_seconds",
         "61 is out of range: give a whole number of seconds (at most the trial) from 1 to 60", ""},
        {"section missing", "[analysis]\nthreshold_reversals = 4\n", "", "[analysis]",
         "missing: give a section [analysis] with threshold_reversals", "", true},
        {"empty name", "name = \"small\"", "name = \"\"", "study.name", "is not a text of 1 to 100 bytes on one line", ""},
        {"rows and csv", "[sequences]\n", "[sequences]\ncsv = \"order.csv\"\n", "sequences",
         "has both rows and csv: give the sequences inline (rows = [...]) or in a CSV file", "[sequences]"},
    };
    test::TemporaryDirectory dir("study_faults");
    // Collects the messages of all the faults, to show that no two faults are told in the same
    // words.
    std::set<std::string> messages;
    for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.name);
        const std::string text = replaced(kSmallStudy, fault.from, fault.to);
        const std::string path = dir.file("faulty.toml");
        test::writeWholeFile(path, text);
        const StudyRead read = readStudyFile(path);
        ASSERT_FALSE(read.ok());
        ASSERT_FALSE(read.problems.empty());
        // Just the first problem is compared, since one change may lead to further ones.
        const StudyProblem& first = read.problems.front();
        EXPECT_EQ(first.file, path);
        EXPECT_EQ(first.field, fault.field);
        EXPECT_NE(first.message.find(fault.fragment), std::string::npos) << first.text();
        const int64_t line = fault.wholeFile ? 0 : lineOf(text, fault.anchor.empty() ? fault.to : fault.anchor);
        EXPECT_EQ(first.line, line) << first.text();
        const std::string where = path + ":" + (line ? std::to_string(line) + ":" : "");
        EXPECT_EQ(first.text().rfind(where, 0), 0u) << first.text();
        // insert reports false for a message already in the set. The two seek faults pass because
        // each message begins with its own value, -5 or 10000.
        EXPECT_TRUE(messages.insert(first.message).second) << "said for another fault too: " << first.message;
    }
}

TEST(Study, EveryFaultOfASequencesCsvFileNamesItsRowAndColumn) {
    struct CsvFault {
        const char* name;
        std::string csv;
        int64_t line;
        std::string field, fragment;
    };
    const std::string header = "sequence,starts,step 1,step 2,trial 1,trial 2,trial 3\n";
    // A row is named by the sequence number expected at its place, not by the one it gives: the
    // row that starts with 2 where 1 is due is still sequence 1.
    const std::vector<CsvFault> faults = {
        {"unknown column", "sequence,starts,step 1,step 3,trial 1\n", 1, "\"step 3\"", "is not a column"},
        {"no trials", "sequence,starts,step 1\n", 1, "header", "give the columns sequence (first)"},
        {"short row", header + "1,low,3,4,1,21\n", 2, "sequence 1", "6 fields: give 7, one per column"},
        {"out of order", header + "2,low,3,4,1,21,22\n", 2, "sequence 1, sequence", "is out of order: give 1"},
        {"starts", header + "1,up,3,4,1,21,22\n", 2, "sequence 1, starts", "\"up\" is neither: give high or low"},
        {"not a number", header + "1,low,3,4,1,21,2x\n", 2, "sequence 1, trial 3", "\"2x\" is not a clip number"},
        {"zero step", header + "1,low,0,4,1,21,22\n", 2, "sequence 1, step 1", "\"0\" is not a step size"},
        {"missing clip", header + "1,low,3,4,1,21,21\n", 2, "sequence 1", "shows clip 21 2 times"},
        {"empty", "\n\n", 0, "header", "the file is empty"},
    };
    test::TemporaryDirectory dir("study_csv_faults");
    const std::string inlineRows = kSmallStudy.substr(kSmallStudy.find("rows = ["));
    // The study file is written once and stays valid; each case then overwrites just the CSV file
    // beside it.
    test::writeWholeFile(dir.file("s.toml"), replaced(kSmallStudy, inlineRows, "csv = \"order.csv\"\n"));
    for (const CsvFault& fault : faults) {
        SCOPED_TRACE(fault.name);
        test::writeWholeFile(dir.file("order.csv"), fault.csv);
        const StudyRead read = readStudyFile(dir.file("s.toml"));
        ASSERT_FALSE(read.ok());
        const StudyProblem& first = read.problems.front();
        // The problem must name the CSV file, although it was the study file that was read.
        EXPECT_EQ(first.file, dir.file("order.csv"));
        EXPECT_EQ(first.line, fault.line) << first.text();
        EXPECT_EQ(first.field, fault.field) << first.text();
        EXPECT_NE(first.message.find(fault.fragment), std::string::npos) << first.text();
    }
    // With the file gone there is no row or column to name, so the problem moves to the field of
    // the study that asked for it.
    std::filesystem::remove(dir.file("order.csv"));
    const StudyRead missing = readStudyFile(dir.file("s.toml"));
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.problems.front().field, "sequences.csv");
    EXPECT_NE(missing.problems.front().message.find("cannot read " + dir.file("order.csv")), std::string::npos);
}

}  // namespace
}  // namespace kova
