// The partial-enhancement region: parsing of the "x:", "y:" and "Width:" fields and the rule that
// decides the region mode from what changed.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/state/EnhancementState.h"

namespace kova {

// Converts like strtoul in base 10 and keeps the low 32 bits as a signed value.
int32_t parseRegionField(std::string_view text);

// Which radio button the region handler must switch on after reading the fields.
enum class RegionRadio { unchanged, corner, ring };

// Reads the three field texts into the state and sets partialMode as the region handler does:
// a changed x or y selects the corner mode with cornerSelection, a changed width the ring mode
// (ring wins). Returns the radio button to switch on. The handler itself skips everything, this
// call included, while controlsReady is false.
RegionRadio applyRegionFields(EnhancementState& state, std::string_view yText, std::string_view xText,
                              std::string_view widthText, int cornerSelection);

}  // namespace kova
