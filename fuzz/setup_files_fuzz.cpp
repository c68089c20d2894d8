// Setup and matrix files of any content: the readers take every finite number the formatted scan
// accepts (1e300, negative numbers) and replace the rest, NaN and infinities included, so nothing
// loaded is ever non-finite; everything downstream of a load (weights, the shared block, the cell
// views, the level display and steps, saving again) must cope.
//
// The input is the file. Its last byte also picks the switches, so that the same file is seen
// under different modes.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/state/EnhancementState.h"
#include "core/commands/CellDisplay.h"
#include "core/files/SetupFiles.h"
#include "fuzz/BlockCheck.h"
#include "fuzz/FuzzSupport.h"
#include "core/publish/Publisher.h"
#include "core/publish/Weights.h"
#include "core/commands/LevelStepping.h"

using namespace kova;

namespace {

const std::string& inputPath() {
    static const std::string path = (fuzz::scratchFolder() / "input.all").string();
    return path;
}
const std::string& savedPath() {
    static const std::string path = (fuzz::scratchFolder() / "saved.all").string();
    return path;
}

bool sameValue(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

// What a value becomes after being written with format and read back.
double throughText(const char* format, double value) {
    return std::strtod(fuzz::printfText(format, value).c_str(), nullptr);
}

void checkWeightsAndViews(EnhancementState& s) {
    const WeightTable weights = computeWeights(s);
    fuzz::SeenValues viewed;  // a code's view depends on its place only for code 1
    for (int m = 0; m < 2; ++m)
        for (int u = 0; u < kWindowSize; ++u)
            for (int v = 0; v < kWindowSize; ++v) {
                const double code = windowCell(s, m, u, v);
                const double weight = weights[static_cast<std::size_t>(64 * m) +
                                              static_cast<std::size_t>(CoefficientOrder[static_cast<std::size_t>(8 * u + v)])];
                FUZZ_CHECK(sameValue(weight, cellWeight(s, code, u, v)));
                if (code != CellCode::unchanged && !viewed.firstTime(code)) continue;
                if (const auto view = cellView(s, code, u, v)) FUZZ_CHECK(!view->previewText.empty());
            }
    char block[kSectionSize] = {};
    const std::size_t length = composeSharedBlock(s, weights, block);
    fuzz::checkSharedBlock(s, weights, block, length);
}

// Saving and loading again keeps every value to the decimals the file holds.
void checkSaveAndReload(const EnhancementState& s) {
    FUZZ_CHECK(!writeSetupFile(s, savedPath(), nullptr));
    EnhancementState reloaded;
    FUZZ_CHECK(!readSetupFile(reloaded, savedPath(), nullptr));
    for (int m = 0; m < 2; ++m)
        for (int u = 0; u < kWindowSize; ++u)
            for (int v = 0; v < kWindowSize; ++v)
                FUZZ_CHECK(sameValue(windowCell(reloaded, m, u, v), throughText("%1.2f", windowCell(s, m, u, v))));
    FUZZ_CHECK(sameValue(reloaded.levelL, throughText("%1.1f", s.levelL)));
    FUZZ_CHECK(sameValue(reloaded.factorK, throughText("%1.1f", s.factorK)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    fuzz::writeBytes(inputPath(), data, size);
    const uint8_t flags = size ? data[size - 1] : 0;

    EnhancementState s;
    s.editTarget = flags & 1 ? kInter : kIntra;
    s.changeBoth = flags & 2;
    s.zeroUnmodified = flags & 4;
    s.smoothedMode = flags & 8;
    s.symbolicDisplay = flags & 16;
    s.experimentMode = flags & 32;

    // The readers return the reason for a failure, empty on success.
    FUZZ_CHECK(!readSetupFile(s, inputPath(), nullptr));
    if (flags & 64) FUZZ_CHECK(!readMatrixFile(s, inputPath()));
    FUZZ_CHECK(!s.backupValid[kIntra] && !s.backupValid[kInter]);
    for (int m = 0; m < 2; ++m)
        for (int u = 0; u < kWindowSize; ++u)
            for (int v = 0; v < kWindowSize; ++v) FUZZ_CHECK(std::isfinite(windowCell(s, m, u, v)));
    FUZZ_CHECK(std::isfinite(s.levelL) && std::isfinite(s.factorK));

    if (flags & 128) checkSaveAndReload(s);

    // The level as loaded, unclamped, through the display and (in half the runs) the steps.
    const SpinPositions spin = spinPositionsForLevel(s.levelL);
    FUZZ_CHECK(spin.fine >= 0 && spin.fine <= 9);  // the one digit of "%1.1lf" (0 for "nan", "inf")
    const LevelDisplayText shown = levelDisplayText(s.levelL);
    FUZZ_CHECK(!shown.integer.empty());
    if (flags & 32) {
        Staircase staircase;
        coarseStep(s, staircase, flags & 1 ? StepDirection::up : StepDirection::down, flags >> 4);
        fineStep(s, flags & 2 ? StepDirection::up : StepDirection::down);
    }
    checkWeightsAndViews(s);
    return 0;
}
