#include "core/commands/RegionFields.h"

#include "core/text/LeadingInteger.h"

namespace kova {

// strtoul of a 32-bit unsigned long: the fields' original platform.
int32_t parseRegionField(std::string_view text) { return parseWrappedUint32(text); }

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
