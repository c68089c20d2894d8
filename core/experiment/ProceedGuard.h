// Proceed presses the operator cannot have meant: a press while a trial start is still under way,
// or one that follows an accepted press within kProceedRepeatMs (a double click), would start a
// trial that lasts no time at all and lose it. Such a press is ignored and the operator told.
// A test trial still running is ended early only by a second, confirming press within
// kEarlyEndConfirmMs of the first: one stray key (F5, a click) no longer cuts a trial short. The
// confirming press must be a press of its own, not the first one's double click or key repeat.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kova {

inline constexpr int64_t kProceedRepeatMs = 1000;
inline constexpr int64_t kEarlyEndConfirmMs = 3000;

struct ProceedGuard {
    bool trialStarting = false;             // between an accepted press and the end of its trial start
    std::optional<int64_t> lastAcceptedMs;  // when the last press that started a trial came
    std::optional<int64_t> earlyEndAskedMs; // when a press on a running test trial asked for a second one
};

enum class ProceedPress {
    accept,               // start the next trial (ending a running test trial early when confirmed)
    ignoreWhileStarting,
    ignoreRepeat,         // within kProceedRepeatMs of the last start
    askToEndEarly,        // a test trial is running: say that a second press ends it
    ignoreRepeatOfAsk,    // within kProceedRepeatMs of the asking press: its double click
};

// What to do with a press at nowMs (a monotonic clock in milliseconds). testTrialRunning: a press
// now would cut a running test trial short.
ProceedPress judgeProceedPress(const ProceedGuard& guard, int64_t nowMs, bool testTrialRunning);

// Keeps what the judged press changes: the asking press's time, or its end once a trial starts.
void notePress(ProceedGuard& guard, ProceedPress press, int64_t nowMs);

// The status line for a press that starts nothing (trial: the running trial); empty for accept.
std::string ignoredPressLine(ProceedPress press, int32_t trial);

}  // namespace kova
