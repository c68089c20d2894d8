// Turns both matrix windows and the current parameters into the 2 x 64 weights, in the coefficient
// order the decoder expects.
#pragma once

#include <array>

#include "core/state/EnhancementState.h"

namespace kova {

// 128 weights: intra at 0..63, inter at 64..127; window cell (u, v) of a half stands at
// CoefficientOrder[8*u + v].
using WeightTable = std::array<double, 128>;

extern const std::array<int, 64> CoefficientOrder;

// The weight of one code under the state's L, k and switches (u, v for the low-frequency mask).
double cellWeight(const EnhancementState& state, double code, int u, int v);

WeightTable computeWeights(const EnhancementState& state);

}  // namespace kova
