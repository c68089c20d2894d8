// kova-staircase as a researcher runs it: several results files or a folder into one pair of tables
// and a page per subject, the PNG, its limits (devices, outputs over inputs) and its command line.

#include "core/experiment/StudyFile.h"
#include "core/Version.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// POSIX declares this variable in no header, so a program that uses it must declare it itself.
// run() hands it to the tool when a test gives no environment of its own.
extern char** environ;

namespace kova {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so a missing output shows up as a failed
// count or prefix check in the caller. Binary mode keeps the bytes as they are, which the PNG
// checks need.
std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Counts line ends, so a last line without one is not counted. A summary table of one sample run
// is a heading and 17 trials, 18 in all.
std::size_t countLines(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// The status stays -1 if the tool could not be started; otherwise it is the exit code, or 128 plus
// the signal number if a signal ended the tool.
struct ToolRun {
    int status = -1;
    std::string out, err;
};

// A private folder, the working directory of the tool.
class StaircaseTool : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the six X's in place, so the pattern has to be a modifiable string,
        // and it holds the real folder name afterwards. A failed ASSERT here keeps the test body
        // from running.
        std::string pattern = (fs::temp_directory_path() / "kova_staircase_XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        sample_ = readAll(std::string(KOVA_TEST_DATA_DIR) + "/staircase_S01.results");
        ASSERT_FALSE(sample_.empty());
    }
    void TearDown() override {
        // The error_code overload reports a failed removal without throwing, so cleaning up cannot
        // fail a test that has passed.
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    // Returns the name relative to dir_, which is also what the tool understands as an argument,
    // since run() starts it in that folder. The temporary stream closes at the end of its
    // statement, so the content is written before the tool can be run.
    std::string write(const std::string& name, const std::string& content) {
        fs::create_directories((dir_ / name).parent_path());
        std::ofstream(dir_ / name, std::ios::binary) << content;
        return name;
    }
    // The sample run under another Subject ID.
    std::string subject(const std::string& name, const std::string& id) {
        // Only the first line is exchanged: the rest is taken from the first line break on,
        // including the break itself. The records stay the same, so kSampleRecords and
        // kSampleTrials hold for each subject made this way.
        return write(name, "sID=" + id + sample_.substr(sample_.find('\n')));
    }
    fs::path at(const std::string& name) const { return dir_ / name; }

    // Runs the tool with args, in the environment given (this process's when empty).
    ToolRun run(const std::vector<std::string>& args, std::vector<std::string> env = {}) {
        std::vector<std::string> all = {KOVA_STAIRCASE_PATH};
        all.insert(all.end(), args.begin(), args.end());
        // argv holds pointers into the strings of all, so all must not grow or change between here
        // and the spawn. The same goes for env and envp below.
        std::vector<char*> argv;
        for (std::string& arg : all) argv.push_back(arg.data());
        argv.push_back(nullptr);
        const std::string outPath = (dir_ / ".out").string(), errPath = (dir_ / ".err").string();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // With /dev/null as its input the tool cannot wait for a terminal. The actions take effect
        // in the order added, so both output files are opened before the change of folder, and
        // O_TRUNC leaves just this run's text in them.
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // From here on the child's relative names mean files in dir_, so tests can pass plain
        // names such as S01 and expect the same short names in the messages.
        posix_spawn_file_actions_addchdir_np(&actions, dir_.c_str());
        ToolRun result;
        pid_t pid = 0;
        std::vector<char*> envp;
        for (std::string& entry : env) envp.push_back(entry.data());
        envp.push_back(nullptr);
        // posix_spawn returns an error number rather than setting errno, and 0 means started. An
        // env that is not empty replaces the whole environment instead of adding to it; an empty
        // one means the inherited environment, so a run with no variables at all cannot be asked
        // for.
        if (::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), env.empty() ? environ : envp.data()) == 0) {
            int status = 0;
            ::waitpid(pid, &status, 0);
            // Adding 128 follows the shell's custom and keeps a crash apart from the exit codes
            // the tests expect: signal 11 gives 139, which cannot pass for 0, 1 or 2.
            result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        posix_spawn_file_actions_destroy(&actions);
        result.out = readAll(outPath);
        result.err = readAll(errPath);
        return result;
    }

    fs::path dir_;
    std::string sample_;
};

// These describe the sample file and must change with it. The steps table has one line per record
// and the summary one per trial, each under a heading line, hence the + 1 in the checks.
constexpr std::size_t kSampleRecords = 437;
constexpr std::size_t kSampleTrials = 17;

// The text with its first `from` replaced by `to`.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    // If the searched text is absent, the result is the unchanged input and nothing is reported. A
    // case that edits the sample record must therefore quote it exactly, or it runs on the
    // unedited text.
    const std::size_t at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// A run record as the editor writes one for the sample run (sequence 1): every trial to its end,
// the training trial untimed; `change` edits it for a case.
using RunRecordChange = std::function<void(std::vector<std::string>& trials, std::string& end)>;
std::string sampleRunRecord(const RunRecordChange& change = {}) {
    // The clips in the order sequence 1 shows them, with trial n at index n - 1. Trial 6 shows
    // clip 41 and trial 7 clip 42, which the case with a swapped clip relies on.
    static constexpr int kVideos[] = {10, 21, 22, 31, 32, 41, 42, 51, 52, 91, 92, 81, 82, 71, 72, 61, 62};
    std::vector<std::string> trials;
    for (int n = 1; n <= 17; ++n)
        trials.push_back("trial=" + std::to_string(n) + "\tclip=" + std::to_string(kVideos[n - 1]) +
                         "\tsequence=1\tstart=2025-06-01T10:00:00.000+02:00\tend=2025-06-01T10:02:00.000+02:00" +
                         (n == 1 ? "\tplanned_s=untimed\tactual_s=31.250\tended=Proceed"
                                 : "\tplanned_s=120.000\tactual_s=120.004\tended=timer") +
                         "\tfaults=0");
    std::string end = "run_end=complete\ttrials=17\tat=2025-06-01T10:40:00.000+02:00";
    // The change is made on separate lines before they are joined, so a case can edit a trial,
    // insert a line between two trials or clear the end.
    if (change) change(trials, end);
    std::string text = "run_record_format=1\nprogram=KOVA Matrix Editor\nsubject_id=S01\nsequence=1\n";
    for (const std::string& line : trials) text += line + "\n";
    // An end cleared by the change leaves out the whole line rather than writing a blank one,
    // which gives the record of a run that has no end.
    if (!end.empty()) text += end + "\n";
    return text;
}

// The summary table's rows, split at the commas (the sample's values hold none), by trial.
std::vector<std::vector<std::string>> summaryRows(const std::string& csv) {
    std::vector<std::vector<std::string>> rows;
    // Starts after the heading. For an empty text, as readAll gives for a missing file, npos + 1
    // wraps round to 0 and the loop does not run, so there are no rows.
    std::size_t from = csv.find('\n') + 1;
    while (from < csv.size()) {
        const std::size_t end = csv.find('\n', from);
        std::vector<std::string> row;
        const std::string line = csv.substr(from, end - from);
        std::size_t at = 0;
        while (true) {
            const std::size_t comma = line.find(',', at);
            // At the last field comma is npos, and the oversized count makes substr take the rest
            // of the line. An empty field after the last comma is still added, so a trial without
            // flags also gives 15 fields.
            row.push_back(line.substr(at, comma - at));
            if (comma == std::string::npos) break;
            at = comma + 1;
        }
        rows.push_back(row);
        from = end + 1;
    }
    return rows;
}

// Each flag on crafted files: from the run record beside the results (short trials, player
// faults, sequence changes, an incomplete run), from the results alone (clips shown twice or out of
// order, fewer than 17 trials), and a run record that cannot be read, which is said and left out.
TEST_F(StaircaseTool, TheRunRecordAndTheResultsFlagWhatWentWrong) {
    struct Case {
        const char* name;
        std::string results;    // empty: the sample
        std::string runRecord;  // empty: none
        std::map<int, std::string> flags;  // by trial; the others have none
        std::string duration5;            // trial 5's duration_s
        std::string note;                 // said on standard error (empty: nothing)
    };
    // The first line is set so that the subject is S01, the name the expected notes begin with.
    const std::string sample = "sID=S01" + sample_.substr(sample_.find('\n'));
    std::string swapped = sample;  // trial 7 shows trial 6's clip
    // Every record of trial 7 has to change, not just the first. Both texts are 8 characters long,
    // and a replaced place no longer matches, so searching again from the same position moves on
    // and the loop ends.
    for (std::size_t at = swapped.find("n=7,v=42"); at != std::string::npos; at = swapped.find("n=7,v=42", at))
        swapped.replace(at, 8, "n=7,v=41");
    // The + 1 keeps the line break after the last record of trial 5. The file then ends on a whole
    // record and the run is merely incomplete, not cut in the middle of a line.
    const std::string fiveTrials = sample.substr(0, sample.find("\nn=6,") + 1);
    // In the changes, t[i] is trial i + 1. The flags listed are those of single trials;
    // incomplete_run is left out here because the loop below derives it from the note. Durations
    // are expected without trailing zeros, so 45.200 becomes 45.2.
    const Case cases[] = {
        {"complete", "", sampleRunRecord(), {}, "120.004", ""},
        {"ended early", "", sampleRunRecord([](auto& t, auto&) {
             t[4] = replaced(t[4], "actual_s=120.004\tended=timer", "actual_s=45.200\tended=early by Proceed");
         }),
         {{5, "short"}}, "45.2", ""},
        {"player fault", "", sampleRunRecord([](auto& t, auto&) {
             t[2] = replaced(t[2], "faults=0", "faults=1\tfault=lost the connection");
         }),
         {{3, "player_fault"}}, "120.004", ""},
        {"sequence changed", "", sampleRunRecord([](auto& t, auto&) {
             // Trial 9 is edited before the insertion, because afterwards it would be at index 9
             // instead of 8. The new line lands directly in front of it, where the sequence
             // changes.
             t[8] = replaced(t[8], "sequence=1", "sequence=7");
             t.insert(t.begin() + 8, "sequence_change=7\tfrom_trial=9\tat=2025-06-01T10:20:00.000+02:00");
         }),
         {{9, "sequence_changed"}}, "120.004", "S01: note: sequence 7 from trial 9 on\n"},
        {"no end", "", sampleRunRecord([](auto&, auto& end) { end.clear(); }),
         {}, "120.004", "S01: note: incomplete run: the run record has no end"},
        {"window closed", "", sampleRunRecord([](auto& t, auto& end) {
             t[16] = replaced(t[16], "actual_s=120.004\tended=timer", "actual_s=60.000\tended=window closed");
             end = "run_end=ended at trial 17 of 17 by window closed\ttrials=17\tat=2025-06-01T10:40:00.000+02:00";
         }),
         {{17, "short"}}, "120.004", "S01: note: incomplete run: ended at trial 17 of 17 by window closed\n"},
        {"clip shown twice", swapped, "", {{6, "clip_shown_twice"}, {7, "clip_shown_twice;clip_order"}}, "", ""},
        {"five trials", fiveTrials, "", {}, "", "S01: note: incomplete run: the results end at trial 5 of 17\n"},
        {"unreadable record", "", sampleRunRecord([](auto& t, auto&) {
             // One bad number makes the tool leave out the whole run record, not only this trial.
             // The duration is therefore expected to be empty, as in the cases that have no
             // record.
             t[4] = replaced(t[4], "actual_s=120.004", "actual_s=soon");
         }),
         {}, "", "S01.run: warning: line 9: actual_s is not a number: \"soon\"; summarised without it\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one folder, and a run record left by the case before would be read with
        // the next results. Cases without a record depend on this removal.
        fs::remove(at("S01.run"));
        write("S01", c.results.empty() ? sample : c.results);
        if (!c.runRecord.empty()) write("S01.run", c.runRecord);
        const ToolRun r = run({"S01"});
        ASSERT_EQ(r.status, 0) << r.err;
        if (c.note.empty()) EXPECT_EQ(r.err, "");
        else EXPECT_NE(r.err.find("kova-staircase: " + c.note), std::string::npos) << r.err;
        // An incomplete run marks each of its trials, after the trial's own flags. With the window
        // closed in trial 17, trials 1 to 16 expect incomplete_run and trial 17 expects
        // short;incomplete_run.
        const bool incomplete = c.note.find("incomplete run") != std::string::npos;
        for (const std::vector<std::string>& row : summaryRows(readAll(at("S01.csv")))) {
            // The columns are used by number below: 2 is the trial, 12 the duration and 14 the
            // flags. The ASSERT stops a shorter row from being indexed past its end.
            ASSERT_EQ(row.size(), 15u);
            const int trial = std::stoi(row[2]);
            SCOPED_TRACE(trial);
            std::string expected = c.flags.count(trial) ? c.flags.at(trial) : "";
            if (incomplete) expected += expected.empty() ? "incomplete_run" : ";incomplete_run";
            EXPECT_EQ(row[14], expected);
            if (trial == 5) {
                EXPECT_EQ(row[12], c.duration5);
            }
        }
        // Each flag is on the trial's plot too, in red.
        const std::string svg = readAll(at("S01.svg"));
        // The plots carry one flags element per trial with flags of its own, however many it has:
        // the clip shown twice gives 2, for trials 6 and 7. The incomplete run does not count
        // here, since the page says it once as a run note.
        std::size_t flagged = 0;
        for (const auto& [trial, flags] : c.flags) flagged += flags.empty() ? 0 : 1;
        std::size_t shown = 0;
        const std::string flagsClass = "class=\"flags\"";
        for (std::size_t p = svg.find(flagsClass); p != std::string::npos; p = svg.find(flagsClass, p + 1)) ++shown;
        EXPECT_EQ(shown, flagged);
        // Searching for "note:" separates notes from warnings. The unreadable record is only a
        // warning on standard error, so its page must have no run note.
        const bool runNote = c.note.find("note:") != std::string::npos;
        EXPECT_EQ(svg.find("class=\"run-note\"") != std::string::npos, runNote);
    }
}

TEST_F(StaircaseTool, OneFileWritesItsTablesAndPlotsBesideIt) {
    subject("S01", "S01");
    ToolRun r = run({"S01"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(countLines(readAll(at("S01.csv"))), kSampleTrials + 1);
    EXPECT_EQ(countLines(readAll(at("S01.steps.csv"))), kSampleRecords + 1);
    // rfind with position 0 can match only at the very start, so this checks that the file begins
    // with the tag. The same form is used for prefixes in the other tests.
    EXPECT_EQ(readAll(at("S01.svg")).rfind("<svg", 0), 0u);
    EXPECT_FALSE(fs::exists(at("S01.png")));
}

TEST_F(StaircaseTool, SeveralFilesAndFoldersGiveOneCombinedTableAndAPagePerSubject) {
    // This ID holds characters that are special in XML and quotes that are special in CSV, so one
    // subject tests the escaping of both outputs.
    subject("data/S01", "S01 <pilot> & \"A\"");
    subject("data/S02", "S02");
    // The folder also holds a text file and a table, neither of which is a run. The line counts
    // below would be off if either were taken as a subject.
    write("data/notes.txt", "not a results file\n");
    write("data/old.csv", "subject\n");
    subject("S03", "S03");

    struct Case {
        std::vector<std::string> args;
        std::string tables;  // prefix
        std::vector<std::string> subjects;
    };
    const Case cases[] = {
        {{"data/S02", "S03"}, "staircase", {"S02", "S03"}},
        {{"data"}, "staircase", {"S01 <pilot> & \"A\"", "S02"}},
        {{"--out=all", "S03", "data"}, "all", {"S03", "S01 <pilot> & \"A\"", "S02"}},
        {{"--out", "out/all", "data/S01"}, "out/all", {"S01 <pilot> & \"A\""}},
    };
    fs::create_directories(at("out"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args.back());
        // The first two cases write to the same prefix, so without this the second could pass on
        // the tables of the first.
        fs::remove(at(c.tables + ".csv"));
        fs::remove(at(c.tables + ".steps.csv"));
        ToolRun r = run(c.args);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string summary = readAll(at(c.tables + ".csv"));
        const std::string steps = readAll(at(c.tables + ".steps.csv"));
        // Two subjects give 2 * 17 + 1 = 35 summary lines and 2 * 437 + 1 = 875 step lines.
        EXPECT_EQ(countLines(summary), c.subjects.size() * kSampleTrials + 1);
        EXPECT_EQ(countLines(steps), c.subjects.size() * kSampleRecords + 1);
        // Subjects appear in the order given, a folder's files by name.
        std::size_t from = 0;
        for (const std::string& id : c.subjects) {
            // A field with quotes is itself quoted in CSV and its inner quotes are doubled. The
            // other IDs need no quoting and stand as they are.
            const std::string field = id.find('"') == std::string::npos ? id : "\"S01 <pilot> & \"\"A\"\"\"";
            const std::size_t at = steps.find("\n" + field + ",", from);
            EXPECT_NE(at, std::string::npos) << id;
            // The next search starts at this subject's first line, so an ID that appears only
            // earlier is not found. That is what checks the order, not just the presence.
            from = at;
        }
    }
    for (const char* page : {"data/S01.svg", "data/S02.svg", "S03.svg"}) {
        EXPECT_EQ(readAll(at(page)).rfind("<svg", 0), 0u) << page;
    }
    EXPECT_NE(readAll(at("data/S01.svg")).find("Subject S01 &lt;pilot&gt; &amp; &quot;A&quot;"), std::string::npos);
    EXPECT_FALSE(fs::exists(at("data/notes.txt.svg")));
    EXPECT_NE(run({"data"}).err.find("data/notes.txt: note: passed over"), std::string::npos);
}

// The rules come from the run's study beside its results file: its threshold rule and trial
// length change the tables; results of different studies are pooled only when asked; a study that
// cannot be used stops the tool, named with its fault.
TEST_F(StaircaseTool, TheRunsStudyGivesTheRulesAndStudiesAreNotMixedUnlessAsked) {
    // S01 gets no study file and so falls under the built-in study, while S02 gets one of its own
    // below. This difference alone makes the two results incompatible.
    subject("S01", "S01");
    subject("S02", "S02");
    Study study = builtInStudy();
    study.name = "last two";
    study.thresholdReversals = 2;
    study.trialSeconds = 30;
    write("S02.study", studyText(study));

    ToolRun mixed = run({"S01", "S02"});
    EXPECT_EQ(mixed.status, 1);
    EXPECT_NE(mixed.err.find("the results come from different studies: S01 (study \"built-in\" version 1"),
              std::string::npos) << mixed.err;
    EXPECT_NE(mixed.err.find("S02 (study \"last two\" version 1"), std::string::npos) << mixed.err;
    EXPECT_NE(mixed.err.find("give --mixed-studies"), std::string::npos);
    // The refusal has to come before any output: a table left behind would look like a valid
    // pooled result.
    EXPECT_FALSE(fs::exists(at("staircase.csv")));

    ToolRun pooled = run({"--mixed-studies", "S01", "S02"});
    ASSERT_EQ(pooled.status, 0) << pooled.err;
    const auto rows = summaryRows(readAll(at("staircase.csv")));
    ASSERT_EQ(rows.size(), 2 * kSampleTrials);
    int thresholdsDiffer = 0, fewerSteps = 0;
    for (std::size_t t = 0; t < kSampleTrials; ++t) {
        const std::vector<std::string>& builtIn = rows[t];
        // Both subjects hold the same records and S01 was given first, so row t and row 17 + t are
        // the same trial under two studies. Any difference between them comes from the rules.
        const std::vector<std::string>& own = rows[kSampleTrials + t];
        ASSERT_EQ(builtIn[0], "S01");
        ASSERT_EQ(own[0], "S02");
        thresholdsDiffer += builtIn[10] != own[10] ? 1 : 0;
        fewerSteps += std::stoi(own[8]) < std::stoi(builtIn[8]) ? 1 : 0;
    }
    // The mean of the last 2 reversals is not the mean of the last 4, and a 30 s trial holds fewer
    // steps than a 120 s one.
    EXPECT_GT(thresholdsDiffer, 0);
    EXPECT_GT(fewerSteps, 0);
    // The study beside the results is no results file of its own.
    EXPECT_EQ(run({"--mixed-studies", "."}).err.find("S02.study"), std::string::npos);

    // The edit is made in the study's text, so a value outside the permitted range reaches the
    // tool as it would from a file edited by hand. The message must name both the file and the
    // key.
    write("S03.study", replaced(studyText(study), "threshold_reversals = 2", "threshold_reversals = 0"));
    subject("S03", "S03");
    ToolRun faulty = run({"S03"});
    EXPECT_EQ(faulty.status, 1);
    EXPECT_NE(faulty.err.find("S03: the run's study cannot be used:\nS03.study:"), std::string::npos) << faulty.err;
    EXPECT_NE(faulty.err.find(": analysis.threshold_reversals: 0 is out of range"), std::string::npos) << faulty.err;
}

TEST_F(StaircaseTool, PngIsRenderedBesideEachSvg) {
    if (::system("command -v rsvg-convert >/dev/null 2>&1") != 0) GTEST_SKIP() << "rsvg-convert is not installed";
    subject("S01", "S01 <pilot> & \"A\"");
    subject("S02", "S02");
    ToolRun r = run({"--png", "--x=steps", "--axes", "per-trial", "S01", "S02"});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* name : {"S01.png", "S02.png"}) {
        const std::string png = readAll(at(name));
        // The checks below read up to byte 19: an 8-byte signature, 4 bytes of length, the 4
        // letters IHDR, then the width in bytes 16 to 19. The ASSERT keeps those reads inside the
        // string.
        ASSERT_GT(png.size(), 24u) << name;
        EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n") << name;
        // IHDR: the page's width (1360) and height, big-endian.
        const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(png[i]); };
        EXPECT_EQ((byte(16) << 24) | (byte(17) << 16) | (byte(18) << 8) | byte(19), 1360) << name;
    }
    // Without a name of its own the PNG follows the SVG, so page.svg leads to page.png and not to
    // S01.png.
    r = run({"--png", "--svg=page.svg", "S01"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(at("page.png")));
}

TEST_F(StaircaseTool, AMissingRendererFailsAfterTheTablesAreWritten) {
    subject("S01", "S01");
    // This one entry is the tool's whole environment, so the renderer cannot be found through
    // PATH. The tool itself still starts, because posix_spawn takes its path directly and searches
    // nothing.
    ToolRun r = run({"--png", "S01"}, {"PATH=/nonexistent"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("S01.png: cannot run rsvg-convert (Debian package librsvg2-bin)"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(at("S01.png")));
    EXPECT_EQ(countLines(readAll(at("S01.steps.csv"))), kSampleRecords + 1);
    EXPECT_TRUE(fs::exists(at("S01.svg")));
}

// Devices, pipes and huge files are refused, and no output may replace an input.
TEST_F(StaircaseTool, RefusesWhatItMustNotReadOrOverwrite) {
    subject("S01", "S01");
    subject("S02", "S02");
    // Opening a pipe that has no writer normally blocks, so the tool has to recognise it before
    // reading; otherwise this test would hang instead of failing.
    ASSERT_EQ(::mkfifo(at("pipe").c_str(), 0600), 0);
    // The link and the spelling ./S01 below both lead to the results file under another name, so
    // comparing the names as text would not be enough to protect it.
    fs::create_symlink("S01", at("link.svg"));
    write("cut", sample_ + "n=17,v=62,t=1200,l=4.0");
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    const Case cases[] = {
        {{"/dev/zero"}, "kova-staircase: /dev/zero: is not a regular file"},
        {{"pipe"}, "kova-staircase: pipe: is not a regular file"},
        {{"S01", "--svg", "S01"}, "S01: refusing to write an output over the results file S01 it reads"},
        {{"S01", "--svg=link.svg"}, "link.svg: refusing to write an output over the results file S01"},
        {{"S01", "S02", "--csv", "S02"}, "S02: refusing to write an output over the results file S02"},
        {{"S01", "--steps=./S01"}, "refusing to write an output over the results file S01"},
        {{"S01", "--csv=x.csv", "--steps=x.csv"}, "x.csv: two outputs would be written to this file"},
        {{"cut"}, "line 440: the file ends in the middle of a record"},
        {{"empty"}, "no results files in this folder"},
    };
    fs::create_directories(at("empty"));
    const std::string before = readAll(at("S01"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        ToolRun r = run(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
    // The message alone does not prove that the inputs were left alone, so their content is
    // checked after all the cases have run.
    EXPECT_EQ(readAll(at("S01")), before);
    EXPECT_EQ(readAll(at("S02")).substr(0, 8), "sID=S02\n");

    ToolRun r = run({"--allow-truncated", "cut"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("warning: line 440 is cut short and was dropped"), std::string::npos) << r.err;
}

TEST_F(StaircaseTool, CommandLineFollowsTheConventions) {
    subject("S01", "S01");
    ToolRun r = run({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("Usage: kova-staircase ", 0), 0u);
    EXPECT_NE(r.out.find("--axes=WHICH"), std::string::npos);
    r = run({"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string("kova-staircase ") + KOVA_VERSION + "\n");

    // Misuse of the command line ends with status 2, whereas the refused inputs and outputs of the
    // other tests end with 1. Scripts can tell the two apart.
    const std::pair<std::vector<std::string>, std::string> misuse[] = {
        {{}, "no results file given"},
        {{"--bogus", "S01"}, "unrecognized option '--bogus'"},
        {{"S01", "--svg"}, "option '--svg' requires an argument"},
        {{"S01", "--out="}, "option '--out' needs a value"},
        {{"S01", "--png=yes"}, "option '--png' takes no value"},
        {{"S01", "--axes=square"}, "--axes takes shared, shared-all or per-trial, not 'square'"},
        {{"S01", "--x", "trials"}, "--x takes time or steps, not 'trials'"},
        {{"S01", "--csv=-", "--steps=-"}, "only one output can go to stdout"},
        {{"S01", "S01", "--svg=a.svg"}, "--svg names the plots of one results file"},
        {{"S01", "--svg=-", "--png"}, "--png needs the SVG in a file"},
    };
    for (const auto& [args, says] : misuse) {
        SCOPED_TRACE(says);
        r = run(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        // "PROGRAM: MESSAGE", then the pointer to --help.
        EXPECT_EQ(r.err.rfind("kova-staircase: " + says, 0), 0u) << r.err;
        EXPECT_EQ(countLines(r.err), 2u) << r.err;
        EXPECT_TRUE(r.err.ends_with("\nTry 'kova-staircase --help' for more information.\n")) << r.err;
    }

    // "--opt value" and "--opt=value" mean the same; "-" is standard output.
    r = run({"--csv=-", "S01"});
    ASSERT_EQ(r.status, 0) << r.err;
    const ToolRun spaced = run({"S01", "--csv", "-"});
    EXPECT_EQ(spaced.out, r.out);
    // Exactly 18 lines on standard output means that nothing but the table was written there, so
    // it can be piped onwards.
    EXPECT_EQ(countLines(r.out), kSampleTrials + 1);
}

}  // namespace
}  // namespace kova

namespace kova {
namespace {

// Records that could not reach the results file and were saved in a rescue file beside it are read
// with it, after its own; in a folder, the rescue file is no results file of its own.
TEST_F(StaircaseTool, ARescueFileBesideItsResultsFileCompletesTheRun) {
    // The comma keeps the search to trial 2, and the + 1 leaves the line break with the first
    // part. The results file then ends after trial 1, and the rescue file repeats the heading
    // before the records from trial 2 on.
    const std::size_t cut = sample_.find("\nn=2,") + 1;
    const std::string header = sample_.substr(0, sample_.find("\nn=") + 1);
    write("data/S01", sample_.substr(0, cut));
    write("data/S01.rescue", header + sample_.substr(cut));
    ToolRun r = run({"data/S01", "--csv=-"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("joined with data/S01.rescue"), std::string::npos) << r.err;
    EXPECT_EQ(countLines(r.out), kSampleTrials + 1);
    EXPECT_EQ(countLines(readAll(at("data/S01.steps.csv"))), kSampleRecords + 1);

    ToolRun folder = run({"data", "--out=all"});
    ASSERT_EQ(folder.status, 0) << folder.err;
    // The folder holds both files but only one run. A rescue file counted as a run of its own
    // would add lines beyond these 18.
    EXPECT_EQ(countLines(readAll(at("all.csv"))), kSampleTrials + 1);

    // The heading names another subject, so the file does not belong to S01. The tool must stop
    // here rather than join the records of two people.
    write("data/S01.rescue", "sID=S99\nsequence=1\n");
    ToolRun other = run({"data/S01"});
    EXPECT_EQ(other.status, 1);
    EXPECT_NE(other.err.find("another run"), std::string::npos) << other.err;
}

// In a folder others may write to, the rescue file has a drawn name: it is read with its results
// file all the same, and a file of that form that another user put there is not.
TEST_F(StaircaseTool, ARescueFileUnderADrawnNameIsReadAndAnotherUsersIsNot) {
    const std::size_t cut = sample_.find("\nn=2,") + 1;
    const std::string header = sample_.substr(0, sample_.find("\nn=") + 1);
    write("data/S01", sample_.substr(0, cut));
    write("data/S01.rescue-q7Tz2K", header + sample_.substr(cut));
    ToolRun r = run({"data/S01", "--csv=-"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("joined with data/S01.rescue-q7Tz2K"), std::string::npos) << r.err;
    EXPECT_EQ(countLines(r.out), kSampleTrials + 1);

    // The first half needs no privileges and has been checked by now; only changing a file's owner
    // does.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
    // The heading is again one of another run, which stopped the tool in the test before. Ending
    // with status 0 and the full 18 lines therefore shows that this file was passed over, while
    // the user's own rescue file was still joined.
    write("data/S01.rescue-AAAAAA", "sID=S99\nsequence=1\n");
    ASSERT_EQ(::chown(at("data/S01.rescue-AAAAAA").c_str(), 65534, 65534), 0);
    ToolRun planted = run({"data/S01", "--csv=-"});
    ASSERT_EQ(planted.status, 0) << planted.err;
    EXPECT_EQ(planted.err.find("S01.rescue-AAAAAA"), std::string::npos) << planted.err;
    EXPECT_EQ(countLines(planted.out), kSampleTrials + 1);
}

}  // namespace
}  // namespace kova
