#include "core/commands/LevelStepping.h"

#include <cmath>
#include <utility>

#include "core/commands/FormattedText.h"

namespace kova {

namespace {
constexpr double kLevelCeiling = 200.0;
constexpr double kFineStep = 0.1;
constexpr double kCoarseLookAhead = 1.0;  // the coarse limits look one unit ahead, not stepSize
}  // namespace

double levelFloor(const EnhancementState& s) { return s.smoothedMode ? kSmoothedLevelFloor : 0.0; }

double coarseLevel(double level, StepDirection direction, int32_t stepSize, double floor) {
    if (direction == StepDirection::up) return level + kCoarseLookAhead > kLevelCeiling ? kLevelCeiling : level + stepSize;
    return level - kCoarseLookAhead < floor ? floor : level - stepSize;
}

double fineLevel(double level, StepDirection direction, double floor) {
    if (direction == StepDirection::up) {
        // Above the fine ceiling (a start at 60, a coarse step, a loaded level) a step up must not
        // bring L down to the ceiling: it leaves L where it is.
        if (level > kFineLevelCeiling) return level;
        const double sum = level + kFineStep;
        return sum > kFineLevelCeiling ? kFineLevelCeiling : sum;
    }
    const double lowered = level - kFineStep;
    return lowered < floor ? floor : lowered;
}

bool coarseStep(EnhancementState& s, Staircase& staircase, StepDirection direction, int32_t clipIndex) {
    bool reversal = false;
    if (s.experimentMode)
        reversal = staircase.coarseStep(direction, s.levelL, clipIndex);
    else
        staircase.levelAtStep = truncatedLevel(s.levelL);
    s.levelL = coarseLevel(s.levelL, direction, staircase.stepSize, levelFloor(s));
    return reversal;
}

void fineStep(EnhancementState& s, StepDirection direction) { s.levelL = fineLevel(s.levelL, direction, levelFloor(s)); }

LevelDisplayText levelDisplayText(double levelL) {
    PointParts parts = splitAtPoint(formatNumber("%1.1lf", std::fabs(levelL)));
    const char* sign = levelL < 0.0 ? "-" : levelL > 0.0 ? "+" : "";
    return {sign, std::move(parts.integer), std::move(parts.fraction)};
}

}  // namespace kova
