#include "core/publish/Publisher.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/publish/BlockLayout.h"
#include "core/publish/DisplayReport.h"
#include "core/publish/ValueFiles.h"
#include "core/publish/NumberText.h"
#include "core/publish/SharedSection.h"

namespace kova {

namespace {

constexpr std::size_t kBlockCapacity = sizeof(PublicationOutputs::sharedBlockText);
static_assert(kBlockCapacity == kSectionSize && std::tuple_size_v<WeightTable> == kSlotCount);

// "inf\n" and "nan\n" are one byte short of a slot: their zero would end the block there and the
// decoder would read the previous publication's weights after it. A leading blank fills the slot
// and still reads as the same value.
std::size_t padToSlot(char* text, std::size_t length) {
    if (length >= kSlotLength) return length;
    const std::size_t pad = kSlotLength - length;
    std::memmove(text + pad, text, length + 1);
    std::memset(text, ' ', pad);
    return kSlotLength;
}

// The formatted texts of recently published weights, keyed by the double's bit pattern. A
// publication holds only a handful of distinct weights, so nearly every slot is a lookup.
class WeightTextCache {
public:
    struct Entry {
        uint64_t bits;
        uint32_t length;  // full text length; 0 marks an empty entry
        char head[8];     // the first 8 bytes of the text and its zero: all a slot but the last keeps
    };

    const Entry& lookup(uint64_t bits) {
        Entry& entry = entries_[((bits ^ (bits >> 29)) * 0x9E3779B97F4A7C15ull) >> 59];
        if (entry.length == 0 || entry.bits != bits) {
            double weight;
            std::memcpy(&weight, &bits, sizeof weight);
            char text[kWeightTextCapacity];
            entry.length = static_cast<uint32_t>(padToSlot(text, formatWeightLine(weight, text)));
            std::memcpy(entry.head, text, std::min<std::size_t>(entry.length + 1, sizeof entry.head));
            entry.bits = bits;
        }
        return entry;
    }

private:
    Entry entries_[32] = {};
};

uint64_t bitsOf(double weight) {
    uint64_t bits;
    std::memcpy(&bits, &weight, sizeof bits);
    return bits;
}

thread_local WeightTextCache weightTexts;

std::size_t writeHeader(const EnhancementState& s, char* out) {
    char* p = out;
    p += formatInteger(s.partialMode, 1, p);
    *p++ = '\n';
    if (s.partialMode < kRingMode) {
        p += formatInteger(s.splitY, 3, p);
        *p++ = '\n';
        p += formatInteger(s.splitX, 3, p);
        *p++ = '\n';
    } else {
        p += formatInteger(s.ringWidth, 3, p);
        for (int i = 0; i < 5; ++i) *p++ = '\n';
    }
    p += formatInteger(s.enhanceChroma ? 1 : 0, 1, p);
    *p++ = '\n';
    return static_cast<std::size_t>(p - out);
}

std::error_code publishToSection(const EnhancementState& state, PublicationOutputs& outputs) {
    if (!outputs.sectionHandle) {
        // No section: creation failed or the existing one was refused at start-up.
        if (state.loggingEnabled) outputs.runLog.print("Could not map view of file - (%d).\n", EBADF);
        return PublicationError::noSection;
    }
    const WeightTable weights = computeWeights(state);
    char* block = outputs.sharedBlockText;
    const std::size_t length = composeSharedBlock(state, weights, outputs.sharedBlockText);
    // The whole section in one write: the zeros after the text keep a longer block before this one
    // from leaving its tail behind, and a section cut short is grown back by the same write.
    std::memset(block + length, 0, kBlockCapacity - length);
    if (const std::error_code error = outputs.sectionHandle->write(block, kBlockCapacity)) {
        if (state.loggingEnabled) outputs.runLog.print("Could not map view of file - (%d).\n", error.value());
        return error;
    }
    outputs.publishedDigest = blockDigest(block);
    if (state.loggingEnabled) outputs.runLog.print("Wrote Values\n");
    return {};
}

// Each value file is replaced whole, so that a reader finds the old set or the new one.
std::error_code writeValueFile(const EnhancementState& state, RunLog& runLog, const char* name,
                               const std::string& text) {
    const std::error_code error = replaceValueFile(std::string(kValueFolder) + name, text);
    if (error && state.loggingEnabled) runLog.print("Could not open file for writing\n");
    return error;
}

std::string weightLines(const double* weights) {
    std::string text;
    char line[kWeightTextCapacity];
    for (int k = 0; k < 64; ++k) text.append(line, formatWeightLine(weights[k], line));
    return text;
}

std::error_code publishToFiles(const EnhancementState& state, PublicationOutputs& outputs) {
    const WeightTable weights = computeWeights(state);
    const int chroma = state.enhanceChroma ? 1 : 0;
    const std::string config =
        state.partialMode < kRingMode
            ? std::to_string(state.partialMode) + "\n" + std::to_string(state.splitY) + "\n" +
                  std::to_string(state.splitX) + "\n" + std::to_string(chroma) + "\n"
            : std::to_string(state.partialMode) + "\n" + std::to_string(state.ringWidth) + "\n" +
                  std::to_string(chroma) + "\n";
    const std::string intraLines = weightLines(weights.data()), interLines = weightLines(weights.data() + 64);
    std::error_code first = writeValueFile(state, outputs.runLog, kConfigValueFile, config);
    const std::error_code intra = writeValueFile(state, outputs.runLog, kIntraValueFile, intraLines);
    const std::error_code inter = writeValueFile(state, outputs.runLog, kInterValueFile, interLines);
    if (!first) first = intra ? intra : inter;
    if (!first) outputs.publishedDigest = valueFilesDigest(config, intraLines, interLines);
    if (!first && state.loggingEnabled) outputs.runLog.print("Wrote Values\n");
    return first;
}

}  // namespace

std::size_t composeSharedBlock(const EnhancementState& state, const WeightTable& weights,
                               char (&block)[kSectionSize]) {
    char* text = block;
    // The header fills at least kBlockHeaderLength bytes; a longer one is overwritten by the first slots.
    writeHeader(state, text);
    // Each slot's text is written at its offset and the next slot overwrites any overflow, so a
    // slot keeps the first five bytes of its text (and a zero, if the text was shorter).
    // Neighbouring slots often hold the same weight: keep the last text in a register.
    WeightTextCache& cache = weightTexts;
    uint64_t previousBits = ~bitsOf(weights[0]);
    uint64_t previousHead = 0;
    for (std::size_t k = 0; k + 1 < kSlotCount; ++k) {
        const uint64_t bits = bitsOf(weights[k]);
        if (bits != previousBits) {
            std::memcpy(&previousHead, cache.lookup(bits).head, sizeof previousHead);
            previousBits = bits;
        }
        std::memcpy(text + slotOffset(k), &previousHead, sizeof previousHead);
    }

    // The last slot keeps its whole text, bounded to the buffer so that an absurd weight can
    // neither write past it nor make the copy read past it.
    const double lastWeight = weights[kSlotCount - 1];
    const WeightTextCache::Entry& last = cache.lookup(bitsOf(lastWeight));
    char full[kWeightTextCapacity];
    const char* lastText = last.head;
    if (last.length >= sizeof last.head) {
        padToSlot(full, formatWeightLine(lastWeight, full));
        lastText = full;
    }
    const std::size_t room = kBlockCapacity - 1 - kLastSlotOffset;
    const std::size_t lastLength = std::min<std::size_t>(last.length, room);
    std::memcpy(text + kLastSlotOffset, lastText, lastLength);
    text[kLastSlotOffset + lastLength] = '\0';
    return strnlen(text, kBlockCapacity);
}

std::error_code publishWeights(const EnhancementState& state, PublicationOutputs& outputs) {
    return state.writeToSharedMemory ? publishToSection(state, outputs) : publishToFiles(state, outputs);
}

std::error_code make_error_code(PublicationError error) {
    static const struct : std::error_category {
        const char* name() const noexcept override { return "publication"; }
        std::string message(int) const override { return "there is no shared section to write to"; }
    } category;
    return {static_cast<int>(error), category};
}

std::string publicationFailureLine(const EnhancementState& state, const std::error_code& error) {
    if (state.writeToSharedMemory)
        return "The decoder gets no weights: the shared section cannot be written (" + error.message() + ")";
    return "The decoder gets no weights: the value files cannot be written (" + error.message() + ")";
}

}  // namespace kova
