// Stepping the enhancement level L: the coarse step (by the staircase's step size) and the fine step
// (by 0.1) with their limits, and the level display texts. In experiment mode the coarse steps also
// drive the trial's staircase (core/state/Staircase.h).
#pragma once

#include <string>

#include "core/state/Staircase.h"
#include "core/state/EnhancementState.h"

namespace kova {

inline constexpr double kSmoothedLevelFloor = -100.0;
// The fine step's upper limit.
inline constexpr double kFineLevelCeiling = 40.0;

// Lower limit of L: -100.0 in smoothed mode, 0.0 otherwise.
double levelFloor(const EnhancementState& state);

// The level after one coarse or fine step from level, with the limits of the level control. Pure, so
// that the analysis can tell from two recorded levels which step the tool made.
double coarseLevel(double level, StepDirection direction, int32_t stepSize, double floor);
double fineLevel(double level, StepDirection direction, double floor);

// One coarse click: takes levelAtStep, then steps and clamps L. In experiment mode it also tracks
// the direction and applies the reversal rule; returns true when this click was a reversal (the
// caller then reports the step size now in force).
bool coarseStep(EnhancementState& state, Staircase& staircase, StepDirection direction, int32_t clipIndex);

// One fine click of 0.1 with its limits: a step up stops at 40.0 and leaves a level already above
// 40.0 as it is; the staircase does not see it.
void fineStep(EnhancementState& state, StepDirection direction);

// The three level labels for L: sign ("+", "-" or ""), digits before the point, tenths digit.
struct LevelDisplayText {
    std::string sign, integer, fraction;
};
LevelDisplayText levelDisplayText(double levelL);

}  // namespace kova
