// The picture shown when none is given: 720 x 576 (a PAL frame) of material whose response to the
// weights is easy to read: grey and colour ramps, a zone plate, stripe gratings of known periods
// at 8-pixel-aligned positions, checkerboards, and text at several sizes.
#pragma once

#include <wx/image.h>

namespace kova::preview {

inline constexpr int kTestPatternWidth = 720;
inline constexpr int kTestPatternHeight = 576;

wxImage makeTestPattern();

}  // namespace kova::preview
