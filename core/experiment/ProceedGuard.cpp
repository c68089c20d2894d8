#include "core/experiment/ProceedGuard.h"

namespace kova {

ProceedPress judgeProceedPress(const ProceedGuard& guard, int64_t nowMs) {
    if (guard.trialStarting) return ProceedPress::ignoreWhileStarting;
    if (guard.lastAcceptedMs && nowMs - *guard.lastAcceptedMs < kProceedRepeatMs) return ProceedPress::ignoreRepeat;
    return ProceedPress::accept;
}

const char* ignoredPressLine(ProceedPress press) {
    switch (press) {
        case ProceedPress::accept: return nullptr;
        case ProceedPress::ignoreWhileStarting: return "Proceed ignored: the trial is still starting.\n";
        case ProceedPress::ignoreRepeat: return "Proceed ignored: pressed again within 1 s of the last start.\n";
    }
    return nullptr;
}

}  // namespace kova
