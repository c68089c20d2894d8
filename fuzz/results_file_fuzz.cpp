// Results files of any content through the offline analysis: the strict parser either reports a
// ResultsFormatError or gives records that obey its own rules, which then go through the staircase
// summary, the CSV and the SVG plots. Records written back with the program's own record writer
// must parse again into the same records.
//
// Input: the file. Its first byte also says whether a truncated last line is dropped.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/experiment/ExperimentLog.h"
#include "analysis/ResultsFile.h"
#include "analysis/StaircasePlot.h"
#include "analysis/StaircaseSummary.h"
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

void checkWrittenBack(const ResultsFile& file) {
    std::string text;
    for (const std::string& piece : headerPieces(file.subjectId, file.sequence)) text += piece;
    for (const ResultsRecord& record : file.records) {
        const auto line = formatTrialRecord(
            {record.trial, record.video, record.timeMs, record.level, record.ring, record.contentType});
        FUZZ_CHECK(line.has_value());
        text += *line;
    }
    const ResultsFile again = parseResultsText(text);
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
    ResultsFile file;
    try {
        file = parseResultsText(text, options);
    } catch (const ResultsFormatError& error) {
        FUZZ_CHECK(error.what()[0] != '\0');
        FUZZ_CHECK(error.lineNumber() >= 1);
        return 0;
    }
    checkRecords(file);
    const std::vector<TrialStaircase> trials = summariseStaircases(file);
    std::size_t summarised = 0;
    for (const TrialStaircase& trial : trials) {
        FUZZ_CHECK(!trial.records.empty());
        FUZZ_CHECK(trial.steps == static_cast<int>(trial.records.size()) - 1);
        summarised += trial.records.size();
    }
    FUZZ_CHECK(summarised == file.records.size());
    FUZZ_CHECK(!staircaseCsv(trials).empty());
    FUZZ_CHECK(staircaseSvg(file.subjectId, file.sequence, trials).rfind("<svg", 0) == 0);
    // A subject ID ending in '\r' would lose it to the "\r\n" rule; nothing else may change.
    if (file.subjectId.empty() || file.subjectId.back() != '\r') checkWrittenBack(file);
    return 0;
}
