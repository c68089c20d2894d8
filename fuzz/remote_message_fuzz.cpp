// Remote-control messages of any bytes, applied as the client applies them: each read of at most 40
// bytes is one message, and a step mark steps L like the coarse spin button. The parse is compared
// with a plain reading of the rules, and a level that starts within its limits must stay within
// them (give or take the part of one step that the one-unit look-ahead lets through).
//
// Input: one byte of switches, one byte of step size, the starting L (8 bytes), then the stream.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fuzzer/FuzzedDataProvider.h>
#include <string_view>

#include "core/state/EnhancementState.h"
#include "fuzz/FuzzSupport.h"
#include "core/commands/LevelStepping.h"
#include "core/commands/RemoteMessage.h"

using namespace kova;

namespace {

bool contains(std::string_view text, const char* mark) {
    const std::size_t length = std::strlen(mark);
    for (std::size_t i = 0; i + length <= text.size(); ++i)
        if (std::memcmp(text.data() + i, mark, length) == 0) return true;
    return false;
}

RemoteAction expectedAction(std::string_view bytes) {
    std::size_t end = 0;
    while (end < bytes.size() && bytes[end] != '\0') ++end;
    const std::string_view text = bytes.substr(0, end);
    if (contains(text, " 01 ")) return RemoteAction::none;
    if (contains(text, "C+")) return RemoteAction::stepUp;
    if (contains(text, "C-")) return RemoteAction::stepDown;
    return RemoteAction::none;
}

constexpr double kCeiling = 200.0;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const uint8_t switches = input.ConsumeIntegral<uint8_t>();
    const uint8_t stepByte = input.ConsumeIntegral<uint8_t>();

    EnhancementState s;
    s.experimentMode = switches & 1;
    s.smoothedMode = switches & 2;
    const int clipIndex = (switches >> 2) % 17;
    // Outside experiment mode the step size never leaves 1; in it, the trial start sets 1 to 16
    // and the reversal rule 2 or 1.
    Staircase staircase;
    staircase.stepSize = s.experimentMode ? 1 + stepByte % 16 : 1;
    if (s.experimentMode) {
        staircase.lastStepDirection = (switches >> 7) ? +1 : -1;
        staircase.reversalCount = stepByte >> 4;
        staircase.levelAtLastReversal = static_cast<int32_t>(stepByte) - 128;
    }
    double level = 0.0;
    if (input.remaining_bytes() >= sizeof level) {
        const auto raw = input.ConsumeBytes<uint8_t>(sizeof level);
        std::memcpy(&level, raw.data(), sizeof level);
    }
    s.levelL = level;

    const double floor = levelFloor(s);
    const bool startedWithin = level >= floor && level <= kCeiling;
    int32_t largestStep = std::max(staircase.stepSize, s.experimentMode ? 2 : 1);

    const std::vector<uint8_t> stream = input.ConsumeRemainingBytes<uint8_t>();
    for (std::size_t at = 0; at < stream.size(); at += kRemoteReadSize) {
        const std::string_view message(reinterpret_cast<const char*>(stream.data()) + at,
                                       std::min(kRemoteReadSize, stream.size() - at));
        const RemoteAction action = parseRemoteMessage(message);
        FUZZ_CHECK(action == expectedAction(message));
        if (action == RemoteAction::none) continue;

        const double before = s.levelL;
        coarseStep(s, staircase, action == RemoteAction::stepUp ? StepDirection::up : StepDirection::down, clipIndex);
        FUZZ_CHECK(staircase.stepSize >= 1);
        largestStep = std::max(largestStep, staircase.stepSize);
        if (!std::isnan(before)) FUZZ_CHECK(!std::isnan(s.levelL));
        if (startedWithin) {
            // The look-ahead is one unit, so a larger step may pass a limit by less than one step;
            // the next step towards it clamps again.
            FUZZ_CHECK(s.levelL >= floor - (largestStep - 1));
            FUZZ_CHECK(s.levelL <= kCeiling + (largestStep - 1));
        }
    }
    return 0;
}
