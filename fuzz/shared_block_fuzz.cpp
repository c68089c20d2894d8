// The shared block and the fast number formatting from arbitrary states: any L and k, any switches,
// any region numbers, cell codes of any bit pattern. The block must keep its layout and stay within
// its buffer; formatWeightLine and formatInteger must write exactly what printf writes; and the
// "Actual Values" texts of the cell views must show the published weights.
//
// Input: L, k (8 bytes each), a byte of switches, partialMode, splitY, splitX, ringWidth, then one
// tag byte per window cell (intra then inter), a tag of 0xF0 or more followed by the raw 8 bytes of
// the code. Missing cells keep code 1.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fuzzer/FuzzedDataProvider.h>
#include <string>

#include "core/state/EnhancementState.h"
#include "core/commands/CellDisplay.h"
#include "fuzz/BlockCheck.h"
#include "fuzz/FuzzSupport.h"
#include "core/publish/NumberText.h"
#include "core/publish/Publisher.h"
#include "core/publish/Weights.h"

using namespace kova;

namespace {

double consumeRawDouble(FuzzedDataProvider& input) {
    double value = 0.0;
    const auto raw = input.ConsumeBytes<uint8_t>(sizeof value);
    if (!raw.empty()) std::memcpy(&value, raw.data(), raw.size());
    return value;
}

// Codes the editor writes and their near misses, so that short inputs reach every rule.
double consumeCode(FuzzedDataProvider& input) {
    static constexpr double kCommon[] = {1.0, 2.0, 3.0, 5.0, 6.0, 7.5, 55.0, 0.0, 4.0, 4.999, -1.0,
                                         1.0000000000000002, 5.005, 5.015, 14.995, 104.995, 1e300};
    const uint8_t tag = input.ConsumeIntegral<uint8_t>();
    if (tag >= 0xF0) return consumeRawDouble(input);
    constexpr std::size_t kCommonCount = sizeof kCommon / sizeof kCommon[0];
    if (tag < kCommonCount) return kCommon[tag];
    return 5.0 + (tag - kCommonCount) / 16.0;  // set values 0 to about 14, in sixteenths
}

void checkWeightText(double weight) {
    char fast[kWeightTextCapacity];
    const std::size_t length = formatWeightLine(weight, fast);
    const std::string expected = fuzz::printfText("%1.2f\n", weight);
    FUZZ_CHECK(length == expected.size());
    FUZZ_CHECK(std::memcmp(fast, expected.c_str(), length + 1) == 0);
}

void checkIntegerText(int32_t value) {
    char fast[12];
    char expected[16];
    std::size_t length = formatInteger(value, 1, fast);
    FUZZ_CHECK(length == static_cast<std::size_t>(std::snprintf(expected, sizeof expected, "%d", value)));
    FUZZ_CHECK(std::memcmp(fast, expected, length) == 0);
    length = formatInteger(value, 3, fast);
    FUZZ_CHECK(length == static_cast<std::size_t>(std::snprintf(expected, sizeof expected, "%03d", value)));
    FUZZ_CHECK(std::memcmp(fast, expected, length) == 0);
}

// In "Actual Values" mode a cell shows its weight, with one decimal for L and L*A and two for set
// values; an unchanged cell shows "1.0" or "0".
void checkActualValueText(const EnhancementState& s, double code, int u, int v, double weight) {
    const auto view = cellView(s, code, u, v);
    if (!view) return;
    FUZZ_CHECK((view->radio == CellRadio::set) == view->valueText.has_value());
    if (s.symbolicDisplay) return;
    std::string shown;
    switch (view->radio) {
        case CellRadio::one: shown = weight == 0.0 ? "0" : "1.0"; break;
        case CellRadio::level:
        case CellRadio::levelFactor: shown = fuzz::printfText("%1.1f", weight); break;
        case CellRadio::set:
            // Smoothed values below zero publish as 0 and show as "0.0".
            shown = s.smoothedMode && (code - CellCode::setBase) * s.levelL + 1.0 < 0.0
                        ? "0.0"
                        : fuzz::printfText("%1.2f", weight);
            break;
    }
    FUZZ_CHECK(view->previewText == shown);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    EnhancementState s;
    s.levelL = consumeRawDouble(input);
    s.factorK = consumeRawDouble(input);
    const uint8_t switches = input.ConsumeIntegral<uint8_t>();
    s.zeroUnmodified = switches & 1;
    s.smoothedMode = switches & 2;
    s.enhanceChroma = switches & 4;
    s.symbolicDisplay = switches & 8;
    // The choice gives 0..3 and the ring radio 4; any other number only has to stay harmless.
    s.partialMode = switches & 16 ? input.ConsumeIntegral<int32_t>() : input.ConsumeIntegralInRange(0, 4);
    s.splitY = input.ConsumeIntegral<int32_t>();
    s.splitX = input.ConsumeIntegral<int32_t>();
    s.ringWidth = input.ConsumeIntegral<int32_t>();
    for (int m = 0; m < 2; ++m)
        for (int u = 0; u < kWindowSize; ++u)
            for (int v = 0; v < kWindowSize; ++v)
                windowCell(s, m, u, v) = input.remaining_bytes() ? consumeCode(input) : CellCode::unchanged;

    const WeightTable weights = computeWeights(s);
    char block[kSectionSize] = {};
    const std::size_t length = composeSharedBlock(s, weights, block);
    fuzz::checkSharedBlock(s, weights, block, length);

    fuzz::SeenValues printed;
    for (const double weight : weights)
        if (printed.firstTime(weight)) checkWeightText(weight);
    checkWeightText(s.levelL);
    checkWeightText(s.factorK);
    checkIntegerText(s.partialMode);
    checkIntegerText(s.splitY);
    checkIntegerText(s.splitX);
    checkIntegerText(s.ringWidth);

    // Only code 1 depends on the cell's place (the low-frequency mask); other codes show the same
    // text wherever they stand.
    fuzz::SeenValues shown;
    for (int m = 0; m < 2; ++m)
        for (int u = 0; u < kWindowSize; ++u)
            for (int v = 0; v < kWindowSize; ++v) {
                const double code = windowCell(s, m, u, v);
                if (code != CellCode::unchanged && !shown.firstTime(code)) continue;
                const std::size_t position = static_cast<std::size_t>(64 * m + CoefficientOrder[static_cast<std::size_t>(8 * u + v)]);
                checkActualValueText(s, code, u, v, weights[position]);
            }
    return 0;
}
