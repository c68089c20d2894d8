// The decoder's use of the published weights, on a still picture: every 8 x 8 block of a plane is
// taken to its orthonormal DCT-II coefficients, coefficient (u, v) is multiplied by its weight and
// the block is transformed back and clamped to 0..255 (the transform itself is BlockEnhance). Used
// by the kova-preview tool.
//
// Conventions (those of an MPEG intra block):
// - No level shift: samples are transformed as they are (0..255), so the DC coefficient is 8 times
//   the block mean and a DC weight of 0 leaves only the block's variation around 0 (a flat block
//   goes to 0), a DC weight of 2 doubles the block's brightness.
// - Blocks are laid from the top-left corner. A partial block at the right or bottom edge is
//   transformed as a full block with its last column / row replicated, and only its inside pixels
//   are written back.
// - Colour: full-range YCbCr (JFIF, BT.601 weights) at full resolution; chroma 128 is neutral.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "decoder/BlockEnhance.h"

namespace kova {

// The gains for one half of the published weights (64 doubles in coefficient order, intra
// 0..63 or inter 64..127): the gain of (u, v) is halfWeights[CoefficientOrder[8*u + v]].
BlockGains gainsFromPublished(const double* halfWeights);

// An 8-bit picture plane, row-major without padding.
struct Plane {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> samples;

    void resize(int w, int h) {
        width = w;
        height = h;
        samples.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    }
    uint8_t at(int x, int y) const { return samples[static_cast<std::size_t>(y) * width + x]; }
};

// Writes the enhanced plane into dst (resized to src's size); a copy when the gains are identity.
void enhancePlane(const Plane& src, const BlockGains& gains, Plane& dst);

struct YCbCrPlanes {
    Plane y, cb, cr;
};

// Interleaved 8-bit RGB (3 bytes a pixel) to full-range YCbCr, and back.
void rgbToYCbCr(const uint8_t* rgb, int width, int height, YCbCrPlanes& out);
void yCbCrToRgb(const YCbCrPlanes& in, uint8_t* rgb);

// One picture and its enhanced version. The source is converted once; each render reuses the
// buffers, enhances luma and (when asked) both chroma planes and converts back to RGB.
class PictureEnhancer {
public:
    // rgb: width * height * 3 bytes, copied.
    void setPicture(const uint8_t* rgb, int width, int height);
    // Renders with the gains and returns the enhanced RGB (width * height * 3 bytes). Chroma planes
    // are left as they are when enhanceChroma is false. Identity gains give back the source bytes.
    const std::vector<uint8_t>& render(const BlockGains& gains, bool enhanceChroma);

    int width() const { return source_.y.width; }
    int height() const { return source_.y.height; }
    const std::vector<uint8_t>& sourceRgb() const { return sourceRgb_; }
    const std::vector<uint8_t>& enhancedRgb() const { return enhancedRgb_; }
    const YCbCrPlanes& sourcePlanes() const { return source_; }
    const YCbCrPlanes& enhancedPlanes() const { return enhanced_; }

private:
    std::vector<uint8_t> sourceRgb_;
    std::vector<uint8_t> enhancedRgb_;
    YCbCrPlanes source_;
    YCbCrPlanes enhanced_;
};

}  // namespace kova
