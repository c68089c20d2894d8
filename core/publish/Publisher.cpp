#include "core/publish/Publisher.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/platform/CheckedOpen.h"
#include "core/publish/NumberText.h"
#include "core/publish/SharedSection.h"

namespace kova {

namespace {

constexpr std::size_t kHeaderLength = 12;
constexpr std::size_t kSlotLength = 5;
constexpr std::size_t kSlotCount = 128;
constexpr std::size_t kLastSlotOffset = kHeaderLength + kSlotLength * (kSlotCount - 1);  // 647
constexpr std::size_t kBlockCapacity = sizeof(EnhancementState::sharedBlockText);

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

void publishToSection(EnhancementState& state) {
    if (!state.sectionHandle) {
        // No section: creation failed or the existing one was refused at start-up.
        if (state.loggingEnabled) state.runLog.print("Could not map view of file - (%d).\n", EBADF);
        return;
    }
    const WeightTable weights = computeWeights(state);
    const std::size_t length = composeSharedBlock(state, weights);
    // The closing zero goes too: a longer block before this one must not leave its tail behind
    // for the decoder to read as more text.
    int errorCode = 0;
    if (!state.sectionHandle->write(state.sharedBlockText, length + 1, errorCode)) {
        if (state.loggingEnabled) state.runLog.print("Could not map view of file - (%d).\n", errorCode);
        return;
    }
    if (state.loggingEnabled) state.runLog.print("Wrote Values\n");
}

// Opens path for writing and hands the stream to write; logs when it cannot be opened. A link or
// another user's file planted in the folder is not written through.
template <typename Write>
void writeValueFile(EnhancementState& state, const char* path, Write write) {
    std::string reason;
    std::FILE* file = openOwnFileForWriting(path, WriteOpening::truncate, reason);
    if (!file) {
        if (state.loggingEnabled) state.runLog.print("Could not open file for writing\n");
        return;
    }
    write(file);
    std::fclose(file);
}

void writeWeightLines(std::FILE* file, const double* weights) {
    for (int k = 0; k < 64; ++k) std::fprintf(file, "%1.2f\n", weights[k]);
}

void publishToFiles(EnhancementState& state) {
    const WeightTable weights = computeWeights(state);
    writeValueFile(state, kConfigValuePath, [&state](std::FILE* file) {
        const int chroma = state.enhanceChroma ? 1 : 0;
        if (state.partialMode < kRingMode)
            std::fprintf(file, "%d\n%d\n%d\n%d\n", state.partialMode, state.splitY, state.splitX, chroma);
        else
            std::fprintf(file, "%d\n%d\n%d\n", state.partialMode, state.ringWidth, chroma);
    });
    writeValueFile(state, kIntraValuePath, [&weights](std::FILE* file) { writeWeightLines(file, weights.data()); });
    writeValueFile(state, kInterValuePath,
                   [&weights](std::FILE* file) { writeWeightLines(file, weights.data() + 64); });
    if (state.loggingEnabled) state.runLog.print("Wrote Values\n");
}

}  // namespace

std::size_t composeSharedBlock(EnhancementState& state, const WeightTable& weights) {
    char* text = state.sharedBlockText;
    // The header is at least 12 bytes; a longer one is overwritten by the first slots.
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
        std::memcpy(text + kHeaderLength + kSlotLength * k, &previousHead, sizeof previousHead);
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

void publishWeights(EnhancementState& state) {
    if (state.writeToSharedMemory)
        publishToSection(state);
    else
        publishToFiles(state);
}

}  // namespace kova
