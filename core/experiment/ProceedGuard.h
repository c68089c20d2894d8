// Proceed presses the operator cannot have meant: a press while a trial start is still under way,
// or one that follows an accepted press within kProceedRepeatMs (a double click), would start a
// trial that lasts no time at all and lose it. Such a press is ignored and the operator told.
#pragma once

#include <cstdint>
#include <optional>

namespace kova {

inline constexpr int64_t kProceedRepeatMs = 1000;

struct ProceedGuard {
    bool trialStarting = false;             // between an accepted press and the end of its trial start
    std::optional<int64_t> lastAcceptedMs;  // when the last press that started a trial came
};

enum class ProceedPress { accept, ignoreWhileStarting, ignoreRepeat };

// What to do with a press at nowMs (a monotonic clock in milliseconds).
ProceedPress judgeProceedPress(const ProceedGuard& guard, int64_t nowMs);

// The status line for an ignored press; nullptr for accept.
const char* ignoredPressLine(ProceedPress press);

}  // namespace kova
