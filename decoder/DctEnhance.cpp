#include "decoder/DctEnhance.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/publish/Weights.h"

namespace kova {

namespace {

constexpr int kBlock = 8;

// The DCT-II basis: basis[8*k + n] = a(k) cos((2n + 1) k pi / 16), a(0) = sqrt(1/8), else 1/2;
// transposed for the inverse. Row-major 8 x 8 so that both passes are the same matrix product.
struct DctBasis {
    alignas(32) float basis[64];
    alignas(32) float transposed[64];

    DctBasis() {
        const double pi = std::acos(-1.0);
        for (int k = 0; k < kBlock; ++k)
            for (int n = 0; n < kBlock; ++n) {
                const double scale = k == 0 ? std::sqrt(1.0 / 8.0) : 0.5;
                const float value = static_cast<float>(scale * std::cos((2 * n + 1) * k * pi / 16.0));
                basis[8 * k + n] = value;
                transposed[8 * n + k] = value;
            }
    }
};

const DctBasis& dctBasis() {
    static const DctBasis instance;
    return instance;
}

// out = a * b for row-major 8 x 8 matrices; the inner loop runs along a row of b so that the
// compiler keeps it in vector registers.
inline void multiply8(const float* __restrict a, const float* __restrict b, float* __restrict out) {
    for (int i = 0; i < kBlock; ++i) {
        float row[kBlock] = {};
        for (int k = 0; k < kBlock; ++k) {
            const float factor = a[8 * i + k];
            for (int j = 0; j < kBlock; ++j) row[j] += factor * b[8 * k + j];
        }
        for (int j = 0; j < kBlock; ++j) out[8 * i + j] = row[j];
    }
}

// Samples to coefficients (B X B^T), gains, and back (B^T F B), in place.
inline void enhanceBlock(float* __restrict block, const float* __restrict gains, const DctBasis& dct) {
    alignas(32) float half[64];
    alignas(32) float coefficients[64];
    multiply8(dct.basis, block, half);
    multiply8(half, dct.transposed, coefficients);
    for (int i = 0; i < 64; ++i) coefficients[i] *= gains[i];
    multiply8(dct.transposed, coefficients, half);
    multiply8(half, dct.basis, block);
}

// Rounds and clamps to 0..255; NaN (from a non-finite weight) gives 0 rather than an undefined cast.
inline uint8_t toSample(float value) {
    const float clamped = value > 0.0f ? std::min(value, 255.0f) : 0.0f;
    return static_cast<uint8_t>(clamped + 0.5f);
}

// Reads the block at (bx, by) into block, replicating the last column and row where the plane ends.
void loadBlock(const Plane& src, int bx, int by, float* block) {
    const bool inside = bx + kBlock <= src.width && by + kBlock <= src.height;
    for (int y = 0; y < kBlock; ++y) {
        const int sy = inside ? by + y : std::min(by + y, src.height - 1);
        const uint8_t* row = src.samples.data() + static_cast<std::size_t>(sy) * src.width;
        if (inside) {
            for (int x = 0; x < kBlock; ++x) block[8 * y + x] = row[bx + x];
        } else {
            for (int x = 0; x < kBlock; ++x) block[8 * y + x] = row[std::min(bx + x, src.width - 1)];
        }
    }
}

// Writes the part of the block that lies inside the plane.
void storeBlock(const float* block, int bx, int by, Plane& dst) {
    const int columns = std::min(kBlock, dst.width - bx);
    const int rows = std::min(kBlock, dst.height - by);
    for (int y = 0; y < rows; ++y) {
        uint8_t* row = dst.samples.data() + static_cast<std::size_t>(by + y) * dst.width + bx;
        for (int x = 0; x < columns; ++x) row[x] = toSample(block[8 * y + x]);
    }
}

}  // namespace

BlockGains gainsFromPublished(const double* halfWeights) {
    BlockGains gains{};
    for (int u = 0; u < kBlock; ++u)
        for (int v = 0; v < kBlock; ++v)
            gains[static_cast<std::size_t>(8 * v + u)] =
                static_cast<float>(halfWeights[CoefficientOrder[static_cast<std::size_t>(8 * u + v)]]);
    return gains;
}

bool isIdentity(const BlockGains& gains) {
    return std::all_of(gains.begin(), gains.end(), [](float g) { return g == 1.0f; });
}

void forwardDct8x8(const float* in, float* out) {
    const DctBasis& dct = dctBasis();
    alignas(32) float half[64];
    multiply8(dct.basis, in, half);
    multiply8(half, dct.transposed, out);
}

void inverseDct8x8(const float* in, float* out) {
    const DctBasis& dct = dctBasis();
    alignas(32) float half[64];
    multiply8(dct.transposed, in, half);
    multiply8(half, dct.basis, out);
}

void enhancePlane(const Plane& src, const BlockGains& gains, Plane& dst) {
    dst.resize(src.width, src.height);
    if (isIdentity(gains)) {
        dst.samples = src.samples;
        return;
    }
    const DctBasis& dct = dctBasis();
    alignas(32) float block[64];
    for (int by = 0; by < src.height; by += kBlock)
        for (int bx = 0; bx < src.width; bx += kBlock) {
            loadBlock(src, bx, by, block);
            enhanceBlock(block, gains.data(), dct);
            storeBlock(block, bx, by, dst);
        }
}

void rgbToYCbCr(const uint8_t* rgb, int width, int height, YCbCrPlanes& out) {
    out.y.resize(width, height);
    out.cb.resize(width, height);
    out.cr.resize(width, height);
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    for (std::size_t i = 0; i < count; ++i) {
        const float r = rgb[3 * i], g = rgb[3 * i + 1], b = rgb[3 * i + 2];
        out.y.samples[i] = toSample(0.299f * r + 0.587f * g + 0.114f * b);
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
        return static_cast<uint8_t>(std::clamp((fixed + 32768) >> 16, 0, 255));
    };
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
        enhanced_.cb.samples = source_.cb.samples;
        enhanced_.cr.samples = source_.cr.samples;
    }
    yCbCrToRgb(enhanced_, enhancedRgb_.data());
    return enhancedRgb_;
}

}  // namespace kova
