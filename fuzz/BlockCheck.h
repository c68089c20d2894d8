// The shared block's layout checked against the C library's own formatting: the header as printf
// writes it, each slot the first five bytes of its "%1.2f\n" text ("inf" and "nan" with a leading
// blank, so that no slot ends the block early), the last slot its whole text bounded to the
// section-sized buffer, and the length up to the first zero byte.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/publish/BlockLayout.h"
#include "core/state/EnhancementState.h"
#include "fuzz/FuzzSupport.h"
#include "core/publish/Weights.h"

namespace kova::fuzz {

inline std::string printfText(const char* format, double value) {
    char text[512];
    const int length = std::snprintf(text, sizeof text, format, value);
    FUZZ_CHECK(length >= 0 && static_cast<std::size_t>(length) < sizeof text);
    return std::string(text, static_cast<std::size_t>(length));
}

inline std::string expectedHeader(const EnhancementState& s) {
    char text[64];
    const int chroma = s.enhanceChroma ? 1 : 0;
    const int length = s.partialMode < kova::kRingMode
                           ? std::snprintf(text, sizeof text, "%d\n%03d\n%03d\n%d\n", s.partialMode, s.splitY,
                                           s.splitX, chroma)
                           : std::snprintf(text, sizeof text, "%d\n%03d\n\n\n\n\n%d\n", s.partialMode,
                                           s.ringWidth, chroma);
    FUZZ_CHECK(length >= 0 && static_cast<std::size_t>(length) >= kBlockHeaderLength);
    return std::string(text, static_cast<std::size_t>(length));
}

// A weight's text as its slot holds it: "%1.2f\n", blank-padded in front to the five bytes of a slot.
inline std::string slotText(double weight) {
    std::string text = printfText("%1.2f\n", weight);
    if (text.size() < kSlotLength) text.insert(0, kSlotLength - text.size(), ' ');
    return text;
}

// block: what composeSharedBlock wrote for the state and the weights; length: what it returned.
inline void checkSharedBlock(const EnhancementState& s, const WeightTable& weights, const char (&block)[kSectionSize],
                             std::size_t length) {
    constexpr std::size_t kCapacity = sizeof block;
    static_assert(kCapacity == kSectionSize && std::tuple_size_v<WeightTable> == kSlotCount);
    FUZZ_CHECK(length <= kCapacity - 1);
    FUZZ_CHECK(length == strnlen(block, kCapacity));

    // A header longer than kBlockHeaderLength bytes is overwritten by the slots.
    FUZZ_CHECK(std::memcmp(block, expectedHeader(s).data(), kBlockHeaderLength) == 0);
    // Equal weights have equal slots: only the first slot of each distinct weight is printed.
    for (std::size_t k = 0; k + 1 < weights.size(); ++k) {
        std::size_t first = 0;
        while (std::memcmp(&weights[first], &weights[k], sizeof(double)) != 0) ++first;
        const char* slot = block + slotOffset(k);
        if (first == k)
            FUZZ_CHECK(std::memcmp(slot, slotText(weights[k]).data(), kSlotLength) == 0);
        else
            FUZZ_CHECK(std::memcmp(slot, block + slotOffset(first), kSlotLength) == 0);
    }
    const std::size_t lastOffset = kLastSlotOffset;
    const std::string last = slotText(weights.back());
    const std::size_t lastLength = std::min(last.size(), kCapacity - 1 - lastOffset);
    FUZZ_CHECK(std::memcmp(block + lastOffset, last.data(), lastLength) == 0);
    FUZZ_CHECK(block[lastOffset + lastLength] == '\0');
    // No slot holds a zero byte, so the block always runs to the end of the last slot.
    FUZZ_CHECK(length == lastOffset + lastLength);
}

}  // namespace kova::fuzz
