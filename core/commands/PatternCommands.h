// Whole-matrix commands and the shift pad: clear, match, shifts over the 24 x 24 grid with its
// margin, the saved window and its restore, redefine. None publishes or redraws: the window's
// handlers run the apply sequence afterwards.
#pragma once

#include "core/state/EnhancementState.h"

namespace kova {

enum class ShiftDirection { up, down, left, right };

// Moves every cell of matrix m one place; the edge the pattern leaves fills with code 1.
void shiftMatrix(EnhancementState& state, int m, ShiftDirection direction);
// Saves the window of the edited matrix (and of the other while changeBoth) unless already saved.
void takeWindowBackups(EnhancementState& state);
// One complete single shift: backups, then the edited matrix and, while changeBoth, the other.
void shiftPattern(EnhancementState& state, ShiftDirection direction);
// The pad's "Reset": puts back the saved windows and clears the margins.
void restoreWindow(EnhancementState& state);
// "Redefine": drops the saved windows and clears the margins, keeping the windows.
void redefineWindow(EnhancementState& state);
// The column's "Reset": every cell of the edited matrix (and the other while changeBoth) to code 1.
void clearMatrix(EnhancementState& state);
// "Match": the other matrix becomes a copy of the edited one; its backup flag follows.
void matchMatrices(EnhancementState& state);

}  // namespace kova
