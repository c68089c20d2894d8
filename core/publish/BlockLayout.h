// The layout the decoder reads: the shared block's header and weight slots, and the value files of
// file mode. Writer, reader, checks and fuzz targets all take it from here, so it cannot drift
// between them; the bytes themselves are fixed by the decoders in the field.
#pragma once

#include <array>
#include <cstddef>

namespace kova {

// The section that holds the block.
inline constexpr std::size_t kSectionSize = 1024;

// The header's lines take at least this many bytes (a longer header is overwritten by the slots).
inline constexpr std::size_t kBlockHeaderLength = 12;
// One weight a slot, intra (0..63) then inter (64..127), each slot the first bytes of the weight's
// text; the last slot keeps its whole text.
inline constexpr std::size_t kSlotLength = 5;
inline constexpr std::size_t kSlotCount = 128;

constexpr std::size_t slotOffset(std::size_t slot) { return kBlockHeaderLength + kSlotLength * slot; }
inline constexpr std::size_t kLastSlotOffset = slotOffset(kSlotCount - 1);
// Where the last weight slot ends: every whole publication's text reaches at least this far.
inline constexpr std::size_t kBlockTextLength = slotOffset(kSlotCount);
static_assert(kBlockTextLength < kSectionSize, "the block's text and its zero fit the section");

// File mode: the configuration, then the intra and inter weights, one file each, in the folder the
// editor writes them to.
inline constexpr const char* kValueFolder = "C:/";
inline constexpr const char* kConfigValueFile = "config.val";
inline constexpr const char* kIntraValueFile = "intra.mat";
inline constexpr const char* kInterValueFile = "inter.mat";
inline constexpr std::array<const char*, 3> kValueFiles = {kConfigValueFile, kIntraValueFile, kInterValueFile};

}  // namespace kova
