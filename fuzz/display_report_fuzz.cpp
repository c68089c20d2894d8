// A display report of any bytes, as the editor reads the objects other users' displays leave beside
// the section: the parse never fails badly, the text made from what it read reads back the same, and
// the editor's watch judges it (at a few moments around a publication, inside and outside a trial)
// into lines that always say something.
//
// Input: one byte of switches, then the report's bytes.

#include <cstdint>
#include <fuzzer/FuzzedDataProvider.h>
#include <string>

#include "core/publish/DisplayReport.h"
#include "core/publish/DisplayWatch.h"
#include "fuzz/FuzzSupport.h"

using namespace kova;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const uint8_t switches = input.ConsumeIntegral<uint8_t>();
    const std::string text = input.ConsumeRemainingBytesAsString();
    const std::optional<DisplayReport> report = parseDisplayReport(text);
    if (!report) return 0;

    const std::string again = formatDisplayReport(*report);
    FUZZ_CHECK(again.size() < kDisplayReportSize);
    const std::optional<DisplayReport> back = parseDisplayReport(again);
    FUZZ_CHECK(back.has_value());
    FUZZ_CHECK(formatDisplayReport(*back) == again);

    DisplaySighting sighting;
    sighting.name = "/mpeg_variables.display.1";
    sighting.report = *report;
    sighting.alive = true;
    DisplayWatch watch;
    if (switches & 1) watch.published(report->digest, 0);
    if (switches & 2) watch.published("00000000", 1000);
    std::optional<ShowingTrial> trial;
    if (switches & 4) trial = ShowingTrial{1 + (switches >> 4), 500, (switches & 8) ? 120500 : ShowingTrial{}.endMs};
    for (const int64_t now : {0, 2000, 4000, 9000, 200000}) {
        for (const DisplayLine& line : watch.look({sighting}, trial, now)) {
            FUZZ_CHECK(!line.text.empty());
            FUZZ_CHECK(line.text.rfind("Display ", 0) == 0);
        }
    }
    for (const DisplayLine& line : watch.look({}, trial, 300000)) FUZZ_CHECK(line.problem);
    return 0;
}
