// Run records of any content through the offline analysis: the reader either says why it cannot
// read the text or gives trials that obey its own rules; with such a record beside a whole results
// file the summary still holds one row per trial and draws its page. Every trial line written back
// with the program's own writer reads again into the same values.
//
// Input: the run record.

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "analysis/ResultsFile.h"
#include "analysis/RunRecordFile.h"
#include "analysis/StaircasePlot.h"
#include "analysis/StaircaseSummary.h"
#include "analysis/StaircaseTables.h"
#include "core/experiment/RunRecord.h"
#include "core/experiment/TrialTables.h"
#include "fuzz/FuzzSupport.h"

using namespace kova;

namespace {

// A whole run of sequence 1, one record per trial.
const ResultsFile& wholeRun() {
    static const ResultsFile file = [] {
        std::string text = "sID=F\nsequence=1\n";
        for (int n = 1; n <= kTrialsPerRun; ++n) {
            const int video = SequenceTable[0].videos[static_cast<std::size_t>(n - 1)];
            text += "n=" + std::to_string(n) + ",v=" + std::to_string(video) + ",t=0,l=60.000000,ring=no,video_type=" +
                    contentTypeName(findClip(video)->contentType) + "\n";
        }
        return parseResultsText(text).file;
    }();
    return file;
}

void checkWrittenBack(const RunRecordTrial& trial) {
    TrialRecordLine line;
    line.trial = trial.trial;
    line.clip = trial.clip;
    line.sequence = trial.sequence;
    line.region = trial.region;
    line.displays = trial.displays;
    line.actualMs = std::llround(std::fmin(std::fabs(trial.actualSeconds), 1e9) * 1000);
    line.ended = trial.ended;
    line.faults = trial.faults;
    const RunRecordRead read = parseRunRecordText("run_record_format=1\n" + trialRecordLine(line));
    FUZZ_CHECK(read.ok());
    FUZZ_CHECK(read.record.trials.size() == 1);
    const RunRecordTrial& again = read.record.trials.front();
    FUZZ_CHECK(again.trial == trial.trial && again.clip == trial.clip && again.sequence == trial.sequence);
    FUZZ_CHECK(again.ended == trial.ended);
    FUZZ_CHECK(again.faults == trial.faults);
    FUZZ_CHECK(again.region == trial.region && again.displays == trial.displays);
    FUZZ_CHECK(std::llround(again.actualSeconds * 1000) == line.actualMs);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const RunRecordRead read = parseRunRecordText(text);
    if (!read.ok()) {
        FUZZ_CHECK(!read.error->empty());
        return 0;
    }
    for (const RunRecordTrial& trial : read.record.trials) {
        FUZZ_CHECK(trial.trial > 0);
        FUZZ_CHECK(std::isfinite(trial.actualSeconds));
        FUZZ_CHECK(!trial.plannedSeconds || std::isfinite(*trial.plannedSeconds));
        checkWrittenBack(trial);
    }
    const SubjectStaircases subject = summariseSubject(wholeRun(), &read.record);
    FUZZ_CHECK(subject.trials.size() == static_cast<std::size_t>(kTrialsPerRun));
    FUZZ_CHECK(subject.incompleteRun == !read.record.complete());
    const std::string csv = staircaseCsv({subject});
    std::size_t rows = 0;
    bool inQuotes = false;
    for (const char c : csv) {
        if (c == '"') inQuotes = !inQuotes;
        if (c == '\n' && !inQuotes) ++rows;
    }
    FUZZ_CHECK(!inQuotes && rows == static_cast<std::size_t>(kTrialsPerRun) + 1);
    FUZZ_CHECK(staircaseSvg(subject).rfind("<svg", 0) == 0);
    return 0;
}
