#include "core/commands/RegionFields.h"

namespace kova {

namespace {
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
}  // namespace

int32_t parseRegionField(std::string_view text) {
    // strtoul of a 32-bit unsigned long (the fields' original platform), done by hand so that the
    // text needs no terminating zero and no digit string can overflow.
    std::size_t i = 0;
    while (i < text.size() && isBlank(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    constexpr uint64_t kMax32 = 0xFFFFFFFFu;
    uint64_t value = 0;
    bool overflow = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        if (!overflow) {
            value = value * 10 + static_cast<uint64_t>(text[i] - '0');
            overflow = value > kMax32;
        }
    }
    uint32_t result = 0;
    if (overflow)
        result = static_cast<uint32_t>(kMax32);
    else
        result = negative ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    return static_cast<int32_t>(result);
}

RegionRadio applyRegionFields(EnhancementState& s, std::string_view yText, std::string_view xText,
                              std::string_view widthText, int cornerSelection) {
    const int32_t oldY = s.splitY, oldX = s.splitX, oldWidth = s.ringWidth;
    s.splitY = parseRegionField(yText);
    s.splitX = parseRegionField(xText);
    s.ringWidth = parseRegionField(widthText);
    RegionRadio radio = RegionRadio::unchanged;
    if (s.splitY != oldY || s.splitX != oldX) {
        s.partialMode = cornerSelection;
        radio = RegionRadio::corner;
    }
    // After the corner test, so the ring wins when both changed.
    if (s.ringWidth != oldWidth) {
        s.partialMode = kRingMode;
        radio = RegionRadio::ring;
    }
    return radio;
}

}  // namespace kova
