// The intra gains the editor publishes with its start-up pattern at L = 4: the gains both
// enhancement benchmarks use.
#pragma once

#include "core/startup/Startup.h"
#include "core/state/EnhancementState.h"
#include "decoder/DctEnhance.h"
#include "core/publish/Weights.h"

namespace kova::bench {

inline BlockGains defaultPatternGains() {
    EnhancementState state;
    prepareStartupState(state);
    state.levelL = 4.0;
    const WeightTable weights = computeWeights(state);
    return gainsFromPublished(weights.data());
}

}  // namespace kova::bench
