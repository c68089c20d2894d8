#include "core/commands/LevelStepping.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include "core/commands/FormattedText.h"

namespace kova {

namespace {
constexpr double kLevelCeiling = 200.0;
constexpr double kFineCeiling = 40.0;
constexpr double kFineStep = 0.1;
constexpr double kCoarseLookAhead = 1.0;  // the coarse limits look one unit ahead, not stepSize

// L truncated towards zero. A loaded L can be far outside int32 (or NaN); such values give the
// "integer indefinite" INT32_MIN, as the x86 conversion does, instead of undefined behaviour.
int32_t truncatedLevel(double level) {
    double whole = std::trunc(level);
    if (!(whole >= static_cast<double>(std::numeric_limits<int32_t>::min()) &&
          whole <= static_cast<double>(std::numeric_limits<int32_t>::max())))
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(whole);
}
}  // namespace

double levelFloor(const EnhancementState& s) { return s.smoothedMode ? -100.0 : 0.0; }

bool coarseStep(EnhancementState& s, StepDirection direction, int clipIndex) {
    const bool up = direction == StepDirection::up;
    s.levelAtStep = truncatedLevel(s.levelL);
    bool reversal = false;
    if (s.experimentMode) {
        // The reversal comes before the step, so this very step already uses the new stepSize.
        if (s.lastStepDirection == (up ? -1 : +1)) {
            applyReversal(s, clipIndex);
            reversal = true;
        }
        s.lastStepDirection = up ? +1 : -1;
    }
    if (up) {
        if (s.levelL + kCoarseLookAhead > kLevelCeiling)
            s.levelL = kLevelCeiling;
        else
            s.levelL += s.stepSize;
    } else {
        const double floor = levelFloor(s);
        if (s.levelL - kCoarseLookAhead < floor)
            s.levelL = floor;
        else
            s.levelL -= s.stepSize;
    }
    return reversal;
}

void fineStep(EnhancementState& s, StepDirection direction) {
    if (direction == StepDirection::up) {
        const double sum = s.levelL + kFineStep;
        s.levelL = sum > kFineCeiling ? kFineCeiling : sum;
    } else {
        const double lowered = s.levelL - kFineStep;
        const double floor = levelFloor(s);
        s.levelL = lowered < floor ? floor : lowered;
    }
}

void applyReversal(EnhancementState& s, int clipIndex) {
    ++s.reversalCount;
    if (s.reversalCount == 2) {
        s.stepSize = 2;
    } else if (s.reversalCount > 2) {
        // 64-bit so that levels far out of range cannot overflow the bounds.
        const int64_t last = s.levelAtLastReversal;
        const int64_t reach = 2 * static_cast<int64_t>(s.stepSize);
        const int64_t now = s.levelAtStep;
        if (last - reach <= now && now <= last + reach && clipIndex != 0) s.stepSize = 1;
    }
    s.levelAtLastReversal = s.levelAtStep;
}

LevelDisplayText levelDisplayText(double levelL) {
    PointParts parts = splitAtPoint(formatNumber("%1.1lf", std::fabs(levelL)));
    const char* sign = levelL < 0.0 ? "-" : levelL > 0.0 ? "+" : "";
    return {sign, std::move(parts.integer), std::move(parts.fraction)};
}

}  // namespace kova
