// The two fixed facts about the 8 x 8 window: the default enhancement pattern (a diagonal band of L
// with three LA cells) and the low-frequency mask (the six top-left cells, u + v <= 2, whose
// unchanged cells keep weight 1 under "Make Unmodified Coefficients Zero").
#pragma once

#include "core/state/EnhancementState.h"

namespace kova {

// Writes the default pattern into the edited matrix (mirrored while changeBoth is on) and drops the
// saved windows of the matrices written. Neither publishes nor redraws.
void applyDefaultPattern(EnhancementState& state);

[[nodiscard]] bool lowFrequencyMask(int u, int v);

}  // namespace kova
