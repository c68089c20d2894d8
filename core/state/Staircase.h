// The staircase of one trial: the bookkeeping of the subject's coarse level steps and the reversal
// rule that shrinks the step size. A reversal is a change of direction between two coarse steps;
// fine steps move L but take no part in the direction. Level stepping, the experiment panel, the
// live progress view and the offline analysis all count reversals through this one type.
#pragma once

#include <cstdint>

namespace kova {

enum class StepDirection { up, down };

struct Staircase {
    int32_t stepSize = 1;            // what one coarse step adds or subtracts
    int32_t levelAtStep = 0;         // L truncated towards zero, before the latest coarse step
    int32_t lastStepDirection = 0;   // +1 up, -1 down, 0 before the first coarse step of a trial
    int32_t reversalCount = 0;       // reversals in the current trial
    int32_t levelAtLastReversal = 0; // levelAtStep at the previous reversal
    // The study's reversal rule: the step size from the second reversal on, and the one it drops to
    // from the third when a reversal lies within settledReach step sizes of the one before.
    int32_t reversalStepSize = 2;
    int32_t settledStepSize = 1;
    int32_t settledReach = 2;

    // Each Proceed press: the next trial's staircase starts without direction and reversals.
    void restart();

    // Bookkeeping of one coarse step taken from levelBefore (L before the step). Returns true when
    // the step reverses the direction; the reversal rule has then already set the step size that
    // this very step uses. clipIndex 0 (the training clip) never drops the step size to 1.
    bool coarseStep(StepDirection direction, double levelBefore, int32_t clipIndex);

    // The reversal rule itself: counts the reversal and adjusts the step size.
    void applyReversal(int32_t clipIndex);
};

// L truncated towards zero; levels outside int32 (or NaN) give INT32_MIN, as the x86 conversion
// does, instead of undefined behaviour.
int32_t truncatedLevel(double level);

}  // namespace kova
