/*
 * Tracks direction and reversals across coarse steps: coarseStep records the level, lets
 * applyReversal adjust the step size on a reversal, then stores the direction for the next
 * comparison.
 */
#include "core/state/Staircase.h"

#include <cmath>
#include <limits>

namespace kova {

void Staircase::restart() {
    reversalCount = 0;
    lastStepDirection = 0;
}

bool Staircase::coarseStep(StepDirection direction, double levelBefore, int32_t clipIndex) {
    const int32_t sign = direction == StepDirection::up ? +1 : -1;
    levelAtStep = truncatedLevel(levelBefore);
    // 0 matches neither sign, so a trial's first coarse step is never a reversal.
    const bool reversal = lastStepDirection == -sign;
    if (reversal) applyReversal(clipIndex);
    lastStepDirection = sign;
    return reversal;
}

void Staircase::applyReversal(int32_t clipIndex) {
    ++reversalCount;
    if (reversalCount == 2) {
        stepSize = reversalStepSize;
    } else if (reversalCount > 2) {
        // 64-bit so that levels far out of range cannot overflow the bounds.
        const int64_t last = levelAtLastReversal;
        const int64_t reach = static_cast<int64_t>(settledReach) * stepSize;
        const int64_t now = levelAtStep;
        // With step size 2 the reach is 4: a reversal at 14 after one at 10 drops the step to 1,
        // one at 15 leaves it at 2.
        if (last - reach <= now && now <= last + reach && clipIndex != 0) stepSize = settledStepSize;
    }
    levelAtLastReversal = levelAtStep;
}

int32_t truncatedLevel(double level) {
    const double whole = std::trunc(level);
    // The negated test also catches NaN, for which both comparisons are false.
    if (!(whole >= static_cast<double>(std::numeric_limits<int32_t>::min()) &&
          whole <= static_cast<double>(std::numeric_limits<int32_t>::max())))
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(whole);
}

}  // namespace kova
