// Publication of the weights and region parameters: the fixed-layout SharedBlock text into the
// shared section, or the three value files when shared-memory output is off.
#pragma once

#include <cstddef>

#include "core/state/EnhancementState.h"
#include "core/publish/Weights.h"

namespace kova {

inline constexpr const char* kConfigValuePath = "C:/config.val";
inline constexpr const char* kIntraValuePath = "C:/intra.mat";
inline constexpr const char* kInterValuePath = "C:/inter.mat";

// Composes the SharedBlock text (12-byte header, 128 five-byte slots) into state.sharedBlockText
// and returns its length up to the terminating zero byte (never more than 1023).
std::size_t composeSharedBlock(EnhancementState& state, const WeightTable& weights);

// Publishes into the section or the value files, with the run-log lines under the logging rule.
void publishWeights(EnhancementState& state);

}  // namespace kova
