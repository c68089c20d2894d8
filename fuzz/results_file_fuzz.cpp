// Results files of any content through the offline analysis: the strict parser either reports an
// error or gives records that obey its own rules, which then go through the staircase summary, both
// CSV tables and the SVG plots. Records written back with the program's own record writer must parse
// again into the same records, and the tables must hold exactly one row per trial and per record
// whatever the Subject ID holds.
//
// Input: the file. Its first byte also says whether a truncated last line is dropped, its second
// which plot axes are drawn.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/experiment/ExperimentLog.h"
#include "analysis/ResultsFile.h"
#include "analysis/StaircasePlot.h"
#include "analysis/StaircaseSummary.h"
#include "analysis/StaircaseTables.h"
#include "fuzz/FuzzSupport.h"

using namespace kova;

namespace {

void checkRecords(const ResultsFile& file) {
    for (std::size_t i = 0; i < file.records.size(); ++i) {
        const ResultsRecord& record = file.records[i];
        FUZZ_CHECK(record.trial >= 1);
        FUZZ_CHECK(std::isfinite(record.level));
        FUZZ_CHECK(record.contentType >= 0 && record.contentType < 5);
        if (i > 0) FUZZ_CHECK(record.trial >= file.records[i - 1].trial);
    }
}

// Rows of a CSV text: line ends outside quoted fields. Every quote must be balanced.
std::size_t csvRows(const std::string& csv) {
    std::size_t rows = 0;
    bool inQuotes = false;
    for (char c : csv) {
        if (c == '"') inQuotes = !inQuotes;
        if (c == '\n' && !inQuotes) ++rows;
    }
    FUZZ_CHECK(!inQuotes);
    return rows;
}

void checkWrittenBack(const ResultsFile& file) {
    std::string text;
    for (const std::string& piece : headerPieces(file.subjectId, file.sequence)) text += piece;
    for (const ResultsRecord& record : file.records) {
        const auto line = formatTrialRecord(
            {record.trial, record.video, record.timeMs, record.level, record.ring, record.contentType});
        FUZZ_CHECK(line.has_value());
        text += *line;
    }
    const ResultsRead read = parseResultsText(text);
    FUZZ_CHECK(read.ok());
    const ResultsFile& again = read.file;
    FUZZ_CHECK(again.sequence == file.sequence);
    FUZZ_CHECK(again.records.size() == file.records.size());
    for (std::size_t i = 0; i < file.records.size(); ++i) {
        const ResultsRecord& before = file.records[i];
        const ResultsRecord& after = again.records[i];
        FUZZ_CHECK(after.trial == before.trial && after.video == before.video && after.timeMs == before.timeMs &&
                   after.ring == before.ring && after.contentType == before.contentType);
        // "%lf" keeps six decimals.
        char printed[400];
        std::snprintf(printed, sizeof printed, "%lf", before.level);
        FUZZ_CHECK(after.level == std::strtod(printed, nullptr));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    ResultsParseOptions options;
    options.dropTruncatedLastLine = size && (data[0] & 1);
    const ResultsRead read = parseResultsText(text, options);
    if (!read.ok()) {
        FUZZ_CHECK(!read.error->message.empty());
        FUZZ_CHECK(read.error->lineNumber >= 1);
        return 0;
    }
    const ResultsFile& file = read.file;
    checkRecords(file);
    const std::vector<TrialStaircase> trials = summariseStaircases(file);
    std::size_t summarised = 0;
    for (const TrialStaircase& trial : trials) {
        FUZZ_CHECK(!trial.records.empty());
        // Only the records within the trial count as its steps; the rest are kept and marked.
        FUZZ_CHECK(trial.inTrial.size() == trial.records.size());
        FUZZ_CHECK(trial.inTrialRecords >= 1 && trial.inTrialRecords <= trial.records.size());
        for (std::size_t i = 0; i < trial.records.size(); ++i) FUZZ_CHECK(trial.inTrial[i] == (i < trial.inTrialRecords));
        FUZZ_CHECK(trial.steps == static_cast<int>(trial.inTrialRecords) - 1);
        summarised += trial.records.size();
    }
    FUZZ_CHECK(summarised == file.records.size());
    const std::vector<SubjectStaircases> subjects = {summariseSubject(file)};
    FUZZ_CHECK(csvRows(staircaseCsv(subjects)) == trials.size() + 1);
    FUZZ_CHECK(csvRows(staircaseStepsCsv(subjects)) == file.records.size() + 1);
    const StaircasePlotOptions plot{size > 1 && (data[1] & 1) ? PlotLevelAxes::perTrial : PlotLevelAxes::shared,
                                    size > 1 && (data[1] & 2) ? PlotXAxis::steps : PlotXAxis::time};
    FUZZ_CHECK(staircaseSvg(file.subjectId, file.sequence, trials, plot).rfind("<svg", 0) == 0);
    // A subject ID ending in '\r' would lose it to the "\r\n" rule; nothing else may change.
    if (file.subjectId.empty() || file.subjectId.back() != '\r') checkWrittenBack(file);
    return 0;
}
