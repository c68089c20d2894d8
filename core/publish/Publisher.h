// Publication of the weights and region parameters: the fixed-layout SharedBlock text into the
// shared section, or the three value files when shared-memory output is off.
#pragma once

#include <cstddef>
#include <string>
#include <system_error>

#include "core/state/EnhancementState.h"
#include "core/publish/Weights.h"

namespace kova {

// Composes the SharedBlock text (BlockLayout.h) into state.sharedBlockText
// and returns its length up to the terminating zero byte (never more than 1023).
std::size_t composeSharedBlock(EnhancementState& state, const WeightTable& weights);

// Why a publication did not reach the decoder, where the system has no word for it.
enum class PublicationError { noSection = 1 };
[[nodiscard]] std::error_code make_error_code(PublicationError error);

// Publishes into the section or the value files, with the run-log lines under the logging rule.
// Returns why the decoder did not get the block (the section could not be written, or one of the
// three value files); empty when it did.
[[nodiscard]] std::error_code publishWeights(EnhancementState& state);

// The window's status line for a failed publication.
std::string publicationFailureLine(const EnhancementState& state, const std::error_code& error);

}  // namespace kova

template <>
struct std::is_error_code_enum<kova::PublicationError> : std::true_type {};
