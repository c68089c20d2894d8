// kova-staircase: reads experiment results files and writes, for analysis, one page of staircase
// plots (SVG, and PNG on request) per subject and two tables for all of them together: a summary
// with one row per trial and a long table with one row per record.

#include "analysis/ResultsFile.h"
#include "analysis/RunRecordFile.h"
#include "analysis/StaircasePlot.h"
#include "analysis/StaircaseSummary.h"
#include "analysis/StaircaseTables.h"
#include "core/Version.h"
#include "core/experiment/RunRecord.h"
#include "core/experiment/StudyFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <getopt.h>
#include <iostream>
#include <memory>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vector>

// Each results file is read together with the rescue files, study and run record beside it, and
// everything the run will write is built in memory before the first file is opened. Options decide
// what is planned, the inputs read supply the content, and the planned outputs are then checked,
// written and, where asked, rendered to PNG. The order matters: studies are compared before
// results are pooled, output paths are checked before anything is written, and rendering starts
// only once the SVG files it reads exist. Steps report their own errors on standard error and hand
// back a status that main returns as the exit status.
extern char** environ;

namespace {

constexpr const char* kProgram = "kova-staircase";

// Printed together with the help text for -h or --help; a usage error only points to --help.
constexpr const char* kUsage =
    "Usage: kova-staircase [OPTION]... RESULTS...\n"
    "Summarise and plot experiment results files. RESULTS is a results file (the file\n"
    "named after the subject) or a folder, whose results files are all read. Records\n"
    "that could not reach a results file and were saved in a rescue file beside it\n"
    "(RESULTS.rescue, RESULTS.rescue-2, ...) are read with it, after its own.\n";

// This text is the contract for column names, defaults and exit statuses, so a change to the
// options or to the planned file names in the code below needs the matching change here.
constexpr const char* kHelp =
    "\n"
    "Writes, for every results file, an SVG page with one staircase plot per trial: L\n"
    "against time in seconds (or step number), the level held until the next record,\n"
    "reversals as red circles (the last 4 filled, or as many as the study says), the\n"
    "threshold as a dashed green line.\n"
    "Each staircase ends at the trial's last record within it; records made after the\n"
    "trial had ended follow in grey and count nowhere. What needs a second look is\n"
    "written in red: on the page, an incomplete run and changes of sequence; on a plot,\n"
    "the trial's flags.\n"
    "\n"
    "The study a run followed, written beside its results file (RESULTS.study), gives\n"
    "the rules: the trial length, the training clip, the planned step sizes, the\n"
    "reversal rule and how many of the last reversals make the threshold (4 in the\n"
    "built-in study, which serves when there is no RESULTS.study). Results of\n"
    "different studies are not pooled in one table unless --mixed-studies is given.\n"
    "\n"
    "The run record beside a results file (RESULTS.run, written by the editor with\n"
    "every run) is read when it is there: it gives each trial's duration and end,\n"
    "and the flags below that only it can tell. Without it, the flags the results\n"
    "file shows by itself are still given.\n"
    "\n"
    "Tables:\n"
    "  PREFIX.csv        subject,sequence,trial,video,content_type,ring,start_level,\n"
    "                    final_level,steps,reversals,threshold_last4,\n"
    "                    threshold_abs_last4,duration_s,ended,flags\n"
    "  PREFIX.steps.csv  subject,sequence,trial,video,content_type,ring,t_ms,level,\n"
    "                    step_size,direction,reversal,reversal_number,step,in_trial\n"
    "One row per trial and one row per record, for all the files together. PREFIX is\n"
    "the results file itself when one file is given (RESULTS.csv beside RESULTS),\n"
    "otherwise \"staircase\" in the working folder; --out changes it.\n"
    "\n"
    "Columns:\n"
    "  steps            records within the trial after its first one (coarse or fine)\n"
    "  final_level      the level at the trial's last record within it\n"
    "  reversals        changes of direction between coarse steps, as the tool counts\n"
    "                   them; fine steps (0.1) move the level but do not turn it\n"
    "  threshold_last4  mean level at the last 4 reversals, where a reversal's level is\n"
    "                   the one held before the reversing step; empty with fewer than 4\n"
    "  threshold_abs_last4  the same on |L|, which the weights use (L and -L give the\n"
    "                   same weights): it differs where the staircase turned below 0\n"
    "  duration_s       how long the trial lasted, from the run record (else empty)\n"
    "  ended            how it ended, from the run record: timer, early by Proceed,\n"
    "                   Proceed (the untimed training trial), window closed, signal ...\n"
    "  flags            what needs a second look, separated by \";\": short (it lasted\n"
    "                   less than planned), incomplete_run (the run did not end\n"
    "                   complete: on every trial of it), clip_shown_twice, clip_order\n"
    "                   (not the clip the header's sequence gives for the trial),\n"
    "                   sequence_changed (it ran with another sequence than the\n"
    "                   header's), player_fault; short, sequence_changed and\n"
    "                   player_fault need the run record\n"
    "  reversal         1 on the record holding that level, else 0; reversal_number\n"
    "                   counts them within the trial\n"
    "  direction        start (a trial's first record), up, down or none\n"
    "  step             the step of the level control that made the record: start,\n"
    "                   coarse up, coarse down, fine up, fine down or none, replayed\n"
    "                   from the levels with the tool's own limits and step sizes\n"
    "  in_trial         1 for a record within its trial, 0 for one after its end\n"
    "Only records within the trial count (a test trial ends the study's trial length\n"
    "after its start, 120000 ms in the built-in study; the training trial when the\n"
    "next one starts). CSV with RFC 4180 quoting, a header row and \"\\n\" line ends;\n"
    "numbers carry the precision of the file (14.1, not 14.100000).\n"
    "\n"
    "Options:\n"
    "  --out=PREFIX       write the tables as PREFIX.csv and PREFIX.steps.csv\n"
    "  --csv=FILE         write the per-trial table to FILE instead (- for stdout)\n"
    "  --steps=FILE       write the per-record table to FILE instead (- for stdout)\n"
    "  --svg=FILE         one results file only: write its plots to FILE instead of\n"
    "                     RESULTS.svg (- for stdout)\n"
    "  --png              also write each page as PNG beside its SVG (OUT.png for\n"
    "                     OUT.svg), rendered by rsvg-convert (package librsvg2-bin)\n"
    "  --axes=WHICH       shared: one level axis for every plot, except a staircase\n"
    "                     that would fill less than a quarter of it, which gets its own\n"
    "                     (its note says \"own axis\") (default); shared-all: one axis\n"
    "                     for every plot; per-trial: each plot fitted to its own levels\n"
    "  --x=WHAT           time: level against seconds (default); steps: against the\n"
    "                     record number within the trial\n"
    "  --allow-truncated  drop a last line cut short by an interrupted run instead of\n"
    "                     failing (a warning names it)\n"
    "  --mixed-studies    pool results of different studies in the tables (each is\n"
    "                     still summarised with its own study's rules)\n"
    "  -h, --help         show this text and exit\n"
    "  --version          show the version and exit\n"
    "\n"
    "In a folder, files whose names start with '.' or end in .svg, .png, .csv, .run\n"
    "or .study are passed over, and so is any file that does not start like a results\n"
    "file (a note names it). The plots go beside each results file. A leading\n"
    "\"FORMAT VERSION 1\" line, as copied from the on-screen results view, is accepted.\n"
    "\n"
    "Nothing is written over a file that is read. Exit status: 0 done, 1 a results\n"
    "file that is malformed, unreadable, not a regular file or over 64 MB, a study\n"
    "beside one that cannot be used, results of different studies without\n"
    "--mixed-studies, or an output that cannot be written or would replace an input;\n"
    "2 wrong usage.\n";

// Filled by parseOptions alone and passed on as const afterwards.
struct Options {
    std::vector<std::string> operands;
    // An empty string means the option was not given. That works because parseOptions refuses an
    // empty value such as "--csv=", so planOutputs can test empty() to choose the default name.
    std::string out, csv, steps, svg;
    bool png = false;
    bool mixedStudies = false;
    kova::StaircasePlotOptions plot;
    kova::ResultsParseOptions parse;
};

// One results file as read, with its rescue records already joined. An entry is added only after
// every required step for the file has worked, so study is never null in the list.
struct Input {
    std::string path;
    kova::ResultsFile file;
    std::optional<kova::RunRecordData> runRecord;
    std::shared_ptr<const kova::Study> study;  // the run's own, or the built-in one
    // Device and inode identify the file itself rather than its name, which lets checkOutputs
    // recognise it under another spelling or through a link.
    dev_t device = 0;
    ino_t inode = 0;
};

// One planned file with its full content, held in memory until all the checks have passed. Tables
// leave png empty, and so do plots without --png.
struct Output {
    std::string path;  // "-" for standard output
    std::string content;
    std::string png;  // render a PNG of this SVG here when set
};

// Returns the exit status for wrong usage, so that a caller can report and leave in one statement.
int usageError(const std::string& message) {
    std::cerr << kProgram << ": " << message << "\nTry '" << kProgram << " --help' for more information.\n";
    return 2;
}

// Also used for warnings and notes, since it only prints and the caller decides whether to stop.
// It writes to standard error because standard output may be carrying a table or an SVG.
void fail(const std::string& path, const std::string& message) {
    std::cerr << kProgram << ": " << path << ": " << message << "\n";
}

// 0 to go on, -1 when done (help or version shown), otherwise the exit status.
int parseOptions(int argc, char** argv, Options& options) {
    // The values start at 1 and follow the order of the table below, so value - 1 is an option's
    // index there: kSvg is 4 and its entry is kLongOptions[3]. The error messages look names up
    // this way, so a new option must go in the same place in both. The values must also stay clear
    // of the characters getopt returns, such as 'h', ':' and '?'.
    enum { kOut = 1, kCsv, kSteps, kSvg, kPng, kAxes, kX, kAllowTruncated, kMixedStudies, kHelpOption, kVersion };
    static const option kLongOptions[] = {
        {"out", required_argument, nullptr, kOut},
        {"csv", required_argument, nullptr, kCsv},
        {"steps", required_argument, nullptr, kSteps},
        {"svg", required_argument, nullptr, kSvg},
        {"png", no_argument, nullptr, kPng},
        {"axes", required_argument, nullptr, kAxes},
        {"x", required_argument, nullptr, kX},
        {"allow-truncated", no_argument, nullptr, kAllowTruncated},
        {"mixed-studies", no_argument, nullptr, kMixedStudies},
        {"help", no_argument, nullptr, kHelpOption},
        {"version", no_argument, nullptr, kVersion},
        {nullptr, 0, nullptr, 0},
    };
    opterr = 0;  // our own messages, in our own style
    for (;;) {
        const int previous = optind;
        // The leading ':' in the short options makes getopt_long return ':' for a missing argument
        // instead of '?', which keeps that message apart from the one for an unknown option.
        const int code = getopt_long(argc, argv, ":h", kLongOptions, nullptr);
        if (code == -1) break;
        const std::string value = optarg ? optarg : "";
        // "--out=" satisfies getopt with an empty string. It is refused here because an empty
        // field in Options stands for an option that was not given. Only options that take a value
        // set optarg, so code is an index into the table at this point.
        if (optarg && value.empty()) {
            return usageError("option '--" + std::string(kLongOptions[code - 1].name) + "' needs a value");
        }
        switch (code) {
            case kOut: options.out = value; break;
            case kCsv: options.csv = value; break;
            case kSteps: options.steps = value; break;
            case kSvg: options.svg = value; break;
            case kPng: options.png = true; break;
            case kAxes:
                if (value == "shared") {
                    options.plot.levelAxes = kova::PlotLevelAxes::shared;
                } else if (value == "shared-all") {
                    options.plot.levelAxes = kova::PlotLevelAxes::sharedAll;
                } else if (value == "per-trial") {
                    options.plot.levelAxes = kova::PlotLevelAxes::perTrial;
                } else {
                    return usageError("--axes takes shared, shared-all or per-trial, not '" + value + "'");
                }
                break;
            case kX:
                if (value == "time") {
                    options.plot.x = kova::PlotXAxis::time;
                } else if (value == "steps") {
                    options.plot.x = kova::PlotXAxis::steps;
                } else {
                    return usageError("--x takes time or steps, not '" + value + "'");
                }
                break;
            case kAllowTruncated: options.parse.dropTruncatedLastLine = true; break;
            case kMixedStudies: options.mixedStudies = true; break;
            // Help and version end the parsing at once: options after them are not looked at and
            // no results file is needed, while a bad option before them has already been reported.
            case 'h':
            case kHelpOption: std::cout << kUsage << kHelp; return -1;
            case kVersion: std::cout << kProgram << " " << KOVA_VERSION << "\n"; return -1;
            case ':': {
                // A missing argument can only happen on the last word of the command line, which
                // getopt has just stepped past, so the option is at optind - 1.
                std::string name = argv[optind - 1];
                return usageError("option '" + name.substr(0, name.find('=')) + "' requires an argument");
            }
            default: {
                // For a value given to an option that takes none, getopt_long leaves the option's
                // own value in optopt, so "--png=x" gives 5 and the name is found at index 4. An
                // unknown long option leaves 0 and an unknown letter its character code, both
                // outside this range.
                if (optopt >= kOut && optopt <= kVersion) {  // a value given to one that takes none
                    return usageError("option '--" + std::string(kLongOptions[optopt - 1].name) + "' takes no value");
                }
                const std::string name = argv[std::min(previous, argc - 1)];
                return usageError("unrecognized option '" + name + "'");
            }
        }
    }
    // By now getopt_long has moved the operands behind the options, unless POSIXLY_CORRECT is set,
    // so options and files may be mixed on the command line.
    for (int i = optind; i < argc; ++i) options.operands.emplace_back(argv[i]);
    if (options.operands.empty()) return usageError("no results file given");
    return 0;
}

// The length is compared first because text.size() - n would wrap round for a text shorter than
// the suffix. The comparison is case-sensitive, and a text equal to the suffix matches.
bool endsWith(const std::string& text, const char* suffix) {
    const std::size_t n = std::strlen(suffix);
    return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

// Files of a folder that may be results files, by name.
std::vector<std::string> folderCandidates(const std::string& folder, std::string& error) {
    std::vector<std::string> paths;
    std::error_code code;
    // With an error code the constructor does not throw for a folder that cannot be opened; code
    // is set, the loop is skipped and the message reaches the caller through error.
    std::filesystem::directory_iterator it(folder, code);
    for (; !code && it != std::filesystem::directory_iterator(); it.increment(code)) {
        std::error_code ignored;
        // Subfolders are skipped, not entered. A link to a regular file is accepted, as
        // is_regular_file follows links.
        if (!it->is_regular_file(ignored)) continue;
        const std::string name = it->path().filename().string();
        // A rescue file is read with its results file, not on its own, and so is a run record.
        const bool rescue = name.find(".rescue") != std::string::npos;
        // These suffixes cover what this tool writes beside results files, so a second run over
        // the same folder does not take its own plots and tables for input.
        if (rescue || name.starts_with('.') || endsWith(name, ".svg") || endsWith(name, ".png") ||
            endsWith(name, ".csv") || endsWith(name, kova::kRunRecordSuffix) || endsWith(name, kova::kStudyCopySuffix)) {
            continue;
        }
        paths.push_back(it->path().string());
    }
    if (code) error = code.message();
    // A directory is listed in no particular order; sorting keeps the rows of the tables in the
    // same order from run to run. The order is by byte, so "s10" comes before "s2".
    std::sort(paths.begin(), paths.end());
    return paths;
}

// The run record beside a results file, when there is one and it can be read; a run record that
// cannot be is said, and the results are summarised without it.
std::optional<kova::RunRecordData> readRunRecordBeside(const std::string& resultsPath) {
    const std::string path = kova::runRecordPath(resultsPath);
    std::error_code ignored;
    // symlink_status looks at the link itself, so a link whose target is gone counts as present
    // and is reported by the read below instead of being taken for no run record.
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, ignored))) return std::nullopt;
    kova::RunRecordRead read = kova::readRunRecordFile(path);
    if (!read.ok()) {
        fail(path, "warning: " + *read.error + "; summarised without it");
        return std::nullopt;
    }
    if (read.record.droppedCutLine) fail(path, "warning: its last line is cut short and was left out");
    return std::move(read.record);
}

// The study of the run whose results file this is: its copy beside the file, or the built-in study
// when there is none (runs before studies were written out); nothing, said, when it cannot be used.
std::shared_ptr<const kova::Study> readStudyBeside(const std::string& resultsPath) {
    // Built on the first call and shared by every input without a study of its own.
    static const auto builtIn = std::make_shared<const kova::Study>(kova::builtInStudy());
    const std::string path = kova::studyCopyPath(resultsPath);
    std::error_code ignored;
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, ignored))) return builtIn;
    kova::StudyRead read = kova::readStudyFile(path);
    if (!read.ok()) {
        // Unlike a run record, a study that cannot be used stops the run: it holds the rules the
        // results are summarised by, and falling back on the built-in ones would give figures by
        // the wrong rules.
        fail(resultsPath, "the run's study cannot be used:\n" + read.problemText());
        return nullptr;
    }
    return std::make_shared<const kova::Study>(std::move(*read.study));
}

// Results of more than one study go into one table only when asked; 0 or 1.
int checkStudies(const Options& options, const std::vector<Input>& inputs) {
    // The test for an empty list guards the front() below.
    if (options.mixedStudies || inputs.empty()) return 0;
    const Input& first = inputs.front();
    const std::string firstDigest = kova::studyDigest(*first.study);
    for (const Input& input : inputs) {
        // Studies are told apart by digest, not by name or version, so two that share both are
        // still kept apart when their digests differ. Comparing each with the first is enough,
        // because equality with one digest means they are all equal. The first mismatch is
        // reported and ends the check.
        if (kova::studyDigest(*input.study) == firstDigest) continue;
        const auto named = [](const Input& in) {
            return in.path + " (study \"" + in.study->name + "\" version " + in.study->version + ", digest " +
                   kova::studyDigest(*in.study) + ")";
        };
        std::cerr << kProgram << ": the results come from different studies: " << named(first) << " and "
                  << named(input) << "; give --mixed-studies to pool them anyway\n";
        return 1;
    }
    return 0;
}

// Reads every results file named or found in a named folder; 0 or the exit status.
int readInputs(const Options& options, std::vector<Input>& inputs) {
    // Reads one results file and appends it to inputs. 0 means go on, which includes a file from a
    // folder that was passed over, so success does not imply a new entry; 1 stops the whole run.
    auto readOne = [&](const std::string& path, bool fromFolder) {
        // A rescue file beside the results file holds the records that could not reach it.
        std::string text;
        kova::ResultsRead read;
        if (std::optional<kova::ResultsError> error = kova::readResultsText(path, text, options.parse)) {
            read.error = std::move(error);
        } else {
            read = kova::parseResultsText(text, options.parse);
            for (const std::string& rescue : kova::rescueFilesBeside(path)) {
                std::string rescueText;
                if (std::optional<kova::ResultsError> error = kova::readResultsText(rescue, rescueText, options.parse)) {
                    fail(rescue, error->text());
                    return 1;
                }
                // Taken before read is replaced by the joined result. It may be false, since a
                // results file that does not parse by itself can still be tried with its rescue
                // file.
                const bool resultsWhole = read.ok();
                read = kova::joinRescue(text, rescueText, options.parse);
                if (!read.ok()) break;
                std::cerr << kProgram << ": " << path << ": note: joined with " << rescue << "\n";
                // The text read so far, for the next rescue file: the records of this one after it.
                const std::size_t headerEnd = rescueText.find('\n', rescueText.find("sequence="));
                // Only the records are appended, which keeps one header on top: with 3 records in
                // the results file and 2 in the first rescue file, the next join starts from a
                // text of 5. If the results file did not parse by itself, the rescue text with its
                // own header becomes the base instead. After a successful join read is ok, so a
                // further rescue file is appended.
                text = resultsWhole ? text + rescueText.substr(headerEnd + 1) : rescueText;
            }
        }
        if (!read.ok()) {
            // The same content is an error when the file was named on the command line, but a
            // folder may well hold unrelated files, so there it only earns a note.
            if (fromFolder && read.error->notAResultsFile) {
                std::cerr << kProgram << ": " << path << ": note: passed over, " << read.error->text() << "\n";
                return 0;
            }
            fail(path, read.error->text());
            if (read.error->truncatedLastLine) {
                std::cerr << kProgram << ": use --allow-truncated to summarise the records before it\n";
            }
            return 1;
        }
        if (!read.file.droppedTruncatedLine.empty()) {
            fail(path, "warning: line " + std::to_string(read.file.droppedTruncatedLineNumber) +
                           " is cut short and was dropped");
        }
        struct stat info {};
        // Follows links, so the numbers kept are those of the file that holds the data.
        if (::stat(path.c_str(), &info) != 0) {
            fail(path, std::string("cannot read the file: ") + std::strerror(errno));
            return 1;
        }
        // Read before the run record, so that a study that cannot be used ends the run without a
        // warning about the run record first.
        std::shared_ptr<const kova::Study> study = readStudyBeside(path);
        if (!study) return 1;
        inputs.push_back({path, std::move(read.file), readRunRecordBeside(path), std::move(study), info.st_dev, info.st_ino});
        return 0;
    };

    for (const std::string& operand : options.operands) {
        std::error_code ignored;
        // A path that does not exist is no directory either, so it goes to readOne and is reported
        // there as a results file that cannot be read.
        if (!std::filesystem::is_directory(operand, ignored)) {
            if (int status = readOne(operand, false)) return status;
            continue;
        }
        std::string error;
        // Counted per folder, so that one without results is an error even when earlier operands
        // gave some.
        const std::size_t before = inputs.size();
        for (const std::string& path : folderCandidates(operand, error)) {
            if (int status = readOne(path, true)) return status;
        }
        // Checked after the files that were listed have been read, so a listing that broke off
        // halfway fails the run instead of giving tables that lack some subjects.
        if (!error.empty()) {
            fail(operand, "cannot list the folder: " + error);
            return 1;
        }
        if (inputs.size() == before) {
            fail(operand, "no results files in this folder");
            return 1;
        }
    }
    return 0;
}

// "plots.svg" gives "plots.png", while a name without that ending keeps all of itself: "plots"
// also gives "plots.png" and "plots.txt" gives "plots.txt.png".
std::string pngBeside(const std::string& svg) {
    return (endsWith(svg, ".svg") ? svg.substr(0, svg.size() - 4) : svg) + ".png";
}

// The outputs to write, or the usage error's exit status.
int planOutputs(const Options& options, const std::vector<Input>& inputs, std::vector<Output>& outputs) {
    // The path must equal the operand, so a folder that holds just one results file does not count
    // as single: its tables are named "staircase" in the working folder and --svg is refused.
    const bool single = options.operands.size() == 1 && inputs.size() == 1 && inputs[0].path == options.operands[0];
    if (!options.svg.empty() && !single) {
        return usageError("--svg names the plots of one results file; with several, each goes beside its file");
    }
    // The renderer is given the SVG by file name, so there must be a file.
    if (options.png && options.svg == "-") return usageError("--png needs the SVG in a file, not on stdout (--svg=-)");

    std::vector<kova::SubjectStaircases> subjects;
    for (const Input& input : inputs) {
        kova::SubjectStaircases subject =
            kova::summariseSubject(input.file, input.runRecord ? &*input.runRecord : nullptr, *input.study);
        for (const std::string& note : subject.runNotes) fail(input.path, "note: " + note);
        std::string svg = single && !options.svg.empty() ? options.svg : input.path + ".svg";
        // The page has to be drawn before the subject is moved into the list for the tables.
        outputs.push_back({svg, kova::staircaseSvg(subject, options.plot), options.png ? pngBeside(svg) : std::string()});
        subjects.push_back(std::move(subject));
    }
    // For one file "data/s01" the tables become "data/s01.csv" and "data/s01.steps.csv", beside
    // the plots in "data/s01.svg". --csv and --steps each override one of the names and leave the
    // other on the prefix.
    const std::string prefix = !options.out.empty() ? options.out : single ? inputs[0].path : "staircase";
    outputs.push_back({options.csv.empty() ? prefix + ".csv" : options.csv, kova::staircaseCsv(subjects), {}});
    outputs.push_back(
        {options.steps.empty() ? prefix + ".steps.csv" : options.steps, kova::staircaseStepsCsv(subjects), {}});

    int toStdout = 0;
    // Counts the plots and both tables alike, so --csv=- with --steps=- is refused: two outputs on
    // one stream could not be told apart.
    for (const Output& output : outputs) toStdout += output.path == "-" ? 1 : 0;
    if (toStdout > 1) return usageError("only one output can go to stdout (-)");
    return 0;
}

// Refuses any output that would replace a file just read, or that two outputs would share; 0 or 1.
int checkOutputs(const std::vector<Output>& outputs, const std::vector<Input>& inputs) {
    std::vector<std::string> written;
    for (const Output& output : outputs) {
        for (const std::string& path : {output.path, output.png}) {
            if (path.empty() || path == "-") continue;
            struct stat info {};
            // An output that does not exist yet cannot replace anything, so only existing paths
            // are compared. Comparing device and inode also catches a link to a results file.
            if (::stat(path.c_str(), &info) == 0) {
                for (const Input& input : inputs) {
                    if (info.st_dev == input.device && info.st_ino == input.inode) {
                        fail(path, "refusing to write an output over the results file " + input.path + " it reads");
                        return 1;
                    }
                }
            }
            std::error_code ignored;
            // weakly_canonical accepts a path whose last parts do not exist yet, as is usual for
            // an output. If it fails, the path as given is the key.
            std::string key = std::filesystem::weakly_canonical(path, ignored).string();
            if (key.empty()) key = path;
            // This also stops a results file named twice by the same path, since both would plan
            // the same SVG.
            if (std::find(written.begin(), written.end(), key) != written.end()) {
                fail(path, "two outputs would be written to this file; name them apart (--out, --csv, --steps)");
                return 1;
            }
            written.push_back(key);
        }
    }
    return 0;
}

bool writeOutput(const std::string& path, const std::string& content) {
    if (path == "-") {
        std::cout << content;
        std::cout.flush();
        return static_cast<bool>(std::cout);
    }
    // Binary mode keeps the "\n" line ends as they are on every platform.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    // Closed before the state is tested, because buffered data may only reach the disk here and a
    // full disk would show no earlier.
    out.close();
    return static_cast<bool>(out);
}

// A name that cannot be taken for one of rsvg-convert's options.
std::string asOperand(const std::string& path) { return path.starts_with('-') ? "./" + path : path; }

// Renders svg into png with rsvg-convert, run directly (no shell); false with a message on failure.
bool renderPng(const std::string& svg, const std::string& png) {
    // The strings are not const because posix_spawnp takes an array of char*; they stay alive in
    // this function while args points into them.
    std::string program = "rsvg-convert", format = "--format=png", outputFlag = "--output";
    std::string outputPath = asOperand(png), inputPath = asOperand(svg);
    char* args[] = {program.data(), format.data(), outputFlag.data(), outputPath.data(), inputPath.data(), nullptr};
    pid_t pid = 0;
    // Looks the program up in PATH and passes this process's environment on. It returns the error
    // number itself and does not report through errno, hence strerror(error) below.
    const int error = ::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, args, environ);
    if (error != 0) {
        fail(png, "cannot run rsvg-convert (Debian package librsvg2-bin): " + std::string(std::strerror(error)));
        return false;
    }
    int status = 0;
    // A signal can interrupt the wait before the child has ended, so that case waits again.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A renderer killed by a signal has no exit status to read, so it is tested first and counts
    // as a failure.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fail(png, "rsvg-convert could not render " + svg);
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    // A negative status means help or version was shown, which is a success for the caller.
    if (const int status = parseOptions(argc, argv, options)) return status < 0 ? 0 : status;

    std::vector<Input> inputs;
    if (const int status = readInputs(options, inputs)) return status;
    // Comes before the summaries, so results that may not be pooled cost no further work.
    if (const int status = checkStudies(options, inputs)) return status;
    std::vector<Output> outputs;
    if (const int status = planOutputs(options, inputs, outputs)) return status;
    if (const int status = checkOutputs(outputs, inputs)) return status;

    // The first failure ends the run; outputs already written stay in place.
    for (const Output& output : outputs) {
        if (!writeOutput(output.path, output.content)) {
            fail(output.path, std::string("cannot write: ") + std::strerror(errno));
            return 1;
        }
    }
    // Last, so that the tables are there even when the renderer is missing.
    for (const Output& output : outputs) {
        if (!output.png.empty() && !renderPng(output.path, output.png)) return 1;
    }
    return 0;
}
