// Stepping the enhancement level L: the coarse step (by stepSize) and the fine step (by 0.1) with
// their limits, the level display texts, and the staircase's reversal rule used in experiment mode.
#pragma once

#include <string>

#include "core/state/EnhancementState.h"

namespace kova {

enum class StepDirection { up, down };

// Lower limit of L: -100.0 in smoothed mode, 0.0 otherwise.
double levelFloor(const EnhancementState& state);

// One coarse click: takes levelAtStep, then steps and clamps L. In experiment mode it also tracks
// the direction and applies the reversal rule; returns true when this click was a reversal (the
// caller then reports the step size now in force).
bool coarseStep(EnhancementState& state, StepDirection direction, int clipIndex);

// One fine click of 0.1 with its limits (upper limit 40.0).
void fineStep(EnhancementState& state, StepDirection direction);

// The reversal rule (called by coarseStep on a change of direction).
void applyReversal(EnhancementState& state, int clipIndex);

// The three level labels for L: sign ("+", "-" or ""), digits before the point, tenths digit.
struct LevelDisplayText {
    std::string sign, integer, fraction;
};
LevelDisplayText levelDisplayText(double levelL);

}  // namespace kova
