/*
 * Judges a press on Proceed from the times of earlier presses. judgeProceedPress only reads the
 * guard; its caller passes the verdict on to notePress, which stores what later verdicts depend
 * on, and to ignoredPressLine for the operator's text. Both times must come from the same clock,
 * and trialStarting is set by the caller, not here.
 */
#include "core/experiment/ProceedGuard.h"

namespace kova {

ProceedPress judgeProceedPress(const ProceedGuard& guard, int64_t nowMs, bool testTrialRunning) {
    if (guard.trialStarting) return ProceedPress::ignoreWhileStarting;
    if (guard.lastAcceptedMs && nowMs - *guard.lastAcceptedMs < kProceedRepeatMs) return ProceedPress::ignoreRepeat;
    if (!testTrialRunning) return ProceedPress::accept;
    if (guard.earlyEndAskedMs) {
        const int64_t sinceAsk = nowMs - *guard.earlyEndAskedMs;
        // With the question asked at 10000, a press up to 10999 is its double press, one from
        // 11000 to 13000 confirms, and one from 13001 on asks afresh.
        if (sinceAsk >= 0 && sinceAsk < kProceedRepeatMs) return ProceedPress::ignoreRepeatOfAsk;
        if (sinceAsk >= 0 && sinceAsk <= kEarlyEndConfirmMs) return ProceedPress::accept;
    }
    return ProceedPress::askToEndEarly;
}

void notePress(ProceedGuard& guard, ProceedPress press, int64_t nowMs) {
    switch (press) {
        case ProceedPress::askToEndEarly: guard.earlyEndAskedMs = nowMs; break;
        case ProceedPress::accept:
            guard.earlyEndAskedMs.reset();
            guard.lastAcceptedMs = nowMs;
            break;
        case ProceedPress::ignoreWhileStarting:
        case ProceedPress::ignoreRepeat:
        // Ignored presses leave both times alone, so a held key cannot push either window further
        // out.
        case ProceedPress::ignoreRepeatOfAsk: break;
    }
}

std::string ignoredPressLine(ProceedPress press, int32_t trial) {
    const std::string n = std::to_string(trial);
    switch (press) {
        case ProceedPress::accept: return {};
        case ProceedPress::ignoreWhileStarting: return "Proceed ignored: the trial is still starting.\n";
        case ProceedPress::ignoreRepeat: return "Proceed ignored: pressed again within 1 s of the last start.\n";
        case ProceedPress::askToEndEarly:
            return "Trial " + n + " is still running: press Proceed again within 3 s to end it early.\n";
        case ProceedPress::ignoreRepeatOfAsk:
            return "Proceed ignored: pressed again within 1 s (a double press); press once more to end trial " + n +
                   " early.\n";
    }
    return {};
}

}  // namespace kova
