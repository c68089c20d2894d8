/*
 * Applies 8 x 8 DCT gains to a still RGB picture held in memory. The picture is converted to YCbCr
 * once when it is set; each render filters the kept source planes into a second set and converts
 * that back to RGB, so gains never accumulate from one render to the next. A picture has to be set
 * before rendering, because that step sizes the buffers the renders write into.
 */
#include "decoder/DctEnhance.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/publish/Weights.h"

namespace kova {

namespace {

constexpr int kBlock = 8;

}  // namespace

// Transposes while reordering: the lookup runs over 8 * u + v, the result is stored at 8 * v + u.
// For u = 1, v = 0, gains[1] comes from halfWeights[CoefficientOrder[8]].
BlockGains gainsFromPublished(const double* halfWeights) {
    BlockGains gains{};
    for (int u = 0; u < kBlock; ++u)
        for (int v = 0; v < kBlock; ++v)
            gains[static_cast<std::size_t>(8 * v + u)] =
                static_cast<float>(halfWeights[CoefficientOrder[static_cast<std::size_t>(8 * u + v)]]);
    return gains;
}

void enhancePlane(const Plane& src, const BlockGains& gains, Plane& dst) {
    dst.resize(src.width, src.height);
    enhancePlane(src.samples.data(), src.width, dst.samples.data(), dst.width, src.width, src.height,
                 FoldedGains(gains));
}

void rgbToYCbCr(const uint8_t* rgb, int width, int height, YCbCrPlanes& out) {
    out.y.resize(width, height);
    out.cb.resize(width, height);
    out.cr.resize(width, height);
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    for (std::size_t i = 0; i < count; ++i) {
        const float r = rgb[3 * i], g = rgb[3 * i + 1], b = rgb[3 * i + 2];
        out.y.samples[i] = toSample(0.299f * r + 0.587f * g + 0.114f * b);
        // The factors of each chroma row sum to zero, so a grey pixel (r = g = b) lands on 128.
        out.cb.samples[i] = toSample(128.0f - 0.168736f * r - 0.331264f * g + 0.5f * b);
        out.cr.samples[i] = toSample(128.0f + 0.5f * r - 0.418688f * g - 0.081312f * b);
    }
}

void yCbCrToRgb(const YCbCrPlanes& in, uint8_t* rgb) {
    // Fixed point 16.16 with the chroma terms from tables: the conversion runs at every render.
    struct ChromaTerms {
        int32_t red[256], greenFromCb[256], greenFromCr[256], blue[256];
        ChromaTerms() {
            for (int c = 0; c < 256; ++c) {
                const double centred = (c - 128) * 65536.0;
                red[c] = static_cast<int32_t>(std::lround(1.402 * centred));
                greenFromCb[c] = static_cast<int32_t>(std::lround(-0.344136 * centred));
                greenFromCr[c] = static_cast<int32_t>(std::lround(-0.714136 * centred));
                blue[c] = static_cast<int32_t>(std::lround(1.772 * centred));
            }
        }
    };
    static const ChromaTerms terms;
    const auto toByte = [](int32_t fixed) {
        // Adding 32768, half of 65536, makes the shift round to nearest. With y = 255 and Cr = 255
        // red comes to about 433, hence the clamp.
        return static_cast<uint8_t>(std::clamp((fixed + 32768) >> 16, 0, 255));
    };
    // Luma sets the count, so both chroma planes must be as large and rgb must hold three times as
    // many bytes.
    const std::size_t count = in.y.samples.size();
    const uint8_t* ys = in.y.samples.data();
    const uint8_t* cbs = in.cb.samples.data();
    const uint8_t* crs = in.cr.samples.data();
    for (std::size_t i = 0; i < count; ++i) {
        const int32_t y = static_cast<int32_t>(ys[i]) << 16;
        rgb[3 * i] = toByte(y + terms.red[crs[i]]);
        rgb[3 * i + 1] = toByte(y + terms.greenFromCb[cbs[i]] + terms.greenFromCr[crs[i]]);
        rgb[3 * i + 2] = toByte(y + terms.blue[cbs[i]]);
    }
}

void PictureEnhancer::setPicture(const uint8_t* rgb, int width, int height) {
    const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3;
    sourceRgb_.assign(rgb, rgb + bytes);
    rgbToYCbCr(rgb, width, height, source_);
    enhanced_ = source_;
    enhancedRgb_ = sourceRgb_;
}

const std::vector<uint8_t>& PictureEnhancer::render(const BlockGains& gains, bool enhanceChroma) {
    // Skips the YCbCr round trip, whose rounding could alter bytes.
    if (isIdentity(gains)) {
        enhanced_ = source_;
        enhancedRgb_ = sourceRgb_;
        return enhancedRgb_;
    }
    enhancePlane(source_.y, gains, enhanced_.y);
    if (enhanceChroma) {
        enhancePlane(source_.cb, gains, enhanced_.cb);
        enhancePlane(source_.cr, gains, enhanced_.cr);
    } else {
        // An earlier render may have left enhanced chroma here. Copying the samples alone is
        // enough, as setPicture already gave the planes their dimensions.
        enhanced_.cb.samples = source_.cb.samples;
        enhanced_.cr.samples = source_.cr.samples;
    }
    yCbCrToRgb(enhanced_, enhancedRgb_.data());
    return enhancedRgb_;
}

}  // namespace kova
