// Publication of the weights and region parameters: the fixed-layout SharedBlock text into the
// shared section, or the three value files when shared-memory output is off.
#pragma once

#include <cstddef>
#include <string>
#include <system_error>

#include "core/state/EnhancementState.h"
#include "core/publish/BlockLayout.h"
#include "core/publish/PublicationOutputs.h"
#include "core/publish/Weights.h"

namespace kova {

// Composes the SharedBlock text (BlockLayout.h) of the state's region and the weights into block
// (PublicationOutputs::sharedBlockText) and returns its length up to the terminating zero byte (never
// more than 1023).
std::size_t composeSharedBlock(const EnhancementState& state, const WeightTable& weights, char (&block)[kSectionSize]);

// Why a publication did not reach the decoder, where the system has no word for it.
enum class PublicationError { noSection = 1 };
[[nodiscard]] std::error_code make_error_code(PublicationError error);

// Publishes the state's weights into the outputs' section or the value files, with the run-log lines
// under the logging rule; the block and the digest are kept in the outputs. Returns why the decoder
// did not get the block (the section could not be written, or one of the three value files); empty
// when it did.
[[nodiscard]] std::error_code publishWeights(const EnhancementState& state, PublicationOutputs& outputs);

// The window's status line for a failed publication.
std::string publicationFailureLine(const EnhancementState& state, const std::error_code& error);

}  // namespace kova

template <>
struct std::is_error_code_enum<kova::PublicationError> : std::true_type {};
