// The intra gains the editor publishes with its start-up pattern at L = 4: the gains both
// enhancement benchmarks use.
#pragma once

#include "app/DefaultPattern.h"
#include "app/EnhancementState.h"
#include "publish/DctEnhance.h"
#include "publish/Weights.h"

namespace kova::bench {

inline BlockGains defaultPatternGains() {
    EnhancementState state;
    setStartupDefaults(state);
    applyDefaultPattern(state);
    state.levelL = 4.0;
    const WeightTable weights = computeWeights(state);
    return gainsFromPublished(weights.data());
}

}  // namespace kova::bench
