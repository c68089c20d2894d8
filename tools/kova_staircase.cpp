// kova-staircase: reads an experiment results file and writes staircase plots (SVG) and a per-trial
// summary (CSV) for analysis.

#include "analysis/ResultsFile.h"
#include "analysis/StaircasePlot.h"
#include "analysis/StaircaseSummary.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

namespace {

constexpr const char* kUsage =
    "Usage: kova-staircase RESULTS [--svg OUT.svg] [--csv OUT.csv] [--allow-truncated]\n"
    "       kova-staircase --help\n";

constexpr const char* kHelp =
    "Reads an experiment results file (the file named after the subject: \"sID=...\",\n"
    "\"sequence=...\", then one record per trial start and level step) and writes:\n"
    "\n"
    "  an SVG page with one staircase plot per trial: L against time in seconds, the\n"
    "  level held until the next record, reversals as red circles (the last 4 filled),\n"
    "  the threshold as a dashed green line; all plots share one level axis;\n"
    "\n"
    "  a CSV summary, one row per trial:\n"
    "    trial,video,content_type,ring,start_level,final_level,steps,reversals,threshold_last4\n"
    "    steps           records after the trial's first one (every coarse or fine step)\n"
    "    reversals       changes of direction between successive level changes; steps\n"
    "                    that leave the level unchanged are skipped\n"
    "    threshold_last4 mean level at the last 4 reversals, where a reversal's level is\n"
    "                    the one held before the reversing step; empty with fewer than 4\n"
    "\n"
    "The file does not record a trial's initial step size. The plots show it as \"step N\",\n"
    "inferred from the trial's first coarse step: the first level change of at least 1,\n"
    "when that change is a whole number; \"step ?\" when there is none or it was cut short\n"
    "at a level limit. It is not part of the CSV.\n"
    "\n"
    "Options:\n"
    "  --svg OUT.svg      where to write the plots (default: RESULTS.svg; - for stdout)\n"
    "  --csv OUT.csv      where to write the summary (default: RESULTS.csv; - for stdout)\n"
    "  --allow-truncated  drop a last line cut short by an interrupted run instead of\n"
    "                     failing (a warning names it)\n"
    "  --help             show this text\n"
    "\n"
    "A leading \"FORMAT VERSION 1\" line, as copied from the on-screen results view, is\n"
    "accepted. Exit status: 0 done, 1 malformed or unreadable results file or an output\n"
    "that cannot be written, 2 wrong usage.\n";

bool writeOutput(const std::string& path, const std::string& content) {
    if (path == "-") {
        std::cout << content;
        std::cout.flush();
        return static_cast<bool>(std::cout);
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    out.close();
    return static_cast<bool>(out);
}

int usageError(const std::string& message) {
    std::cerr << "kova-staircase: " << message << "\n" << kUsage;
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string resultsPath, svgPath, csvPath;
    kova::ResultsParseOptions options;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage << "\n" << kHelp;
            return 0;
        }
        if (arg == "--allow-truncated") {
            options.dropTruncatedLastLine = true;
        } else if (arg == "--svg" || arg == "--csv") {
            if (i + 1 >= argc) return usageError(arg + " needs a file name");
            (arg == "--svg" ? svgPath : csvPath) = argv[++i];
        } else if (arg.size() > 1 && arg[0] == '-') {
            return usageError("unknown option " + arg);
        } else if (resultsPath.empty()) {
            resultsPath = arg;
        } else {
            return usageError("more than one results file given");
        }
    }
    if (resultsPath.empty()) return usageError("no results file given");
    if (svgPath.empty()) svgPath = resultsPath + ".svg";
    if (csvPath.empty()) csvPath = resultsPath + ".csv";
    if (svgPath == "-" && csvPath == "-") return usageError("only one of --svg and --csv can be -");

    kova::ResultsFile file;
    try {
        file = kova::readResultsFile(resultsPath, options);
    } catch (const kova::ResultsFormatError& error) {
        std::cerr << "kova-staircase: " << resultsPath << ": " << error.what() << "\n";
        if (error.truncatedLastLine()) {
            std::cerr << "kova-staircase: use --allow-truncated to summarise the records before it\n";
        }
        return 1;
    }
    if (!file.droppedTruncatedLine.empty()) {
        std::cerr << "kova-staircase: " << resultsPath << ": warning: line " << file.droppedTruncatedLineNumber
                  << " is cut short and was dropped\n";
    }

    std::vector<kova::TrialStaircase> trials = kova::summariseStaircases(file);
    if (!writeOutput(svgPath, kova::staircaseSvg(file.subjectId, file.sequence, trials))) {
        std::cerr << "kova-staircase: cannot write " << svgPath << ": " << std::strerror(errno) << "\n";
        return 1;
    }
    if (!writeOutput(csvPath, kova::staircaseCsv(trials))) {
        std::cerr << "kova-staircase: cannot write " << csvPath << ": " << std::strerror(errno) << "\n";
        return 1;
    }
    return 0;
}
