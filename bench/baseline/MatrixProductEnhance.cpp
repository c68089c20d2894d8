// The enhancement as the preview computed it before the fast path: the 8 x 8 DCT as four dense
// matrix products per block. Kept only as the benchmarks' baseline.
#include "MatrixProductEnhance.h"

#include <algorithm>
#include <cmath>

namespace kova::bench {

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

void matrixProductEnhancePlane(const Plane& src, const BlockGains& gains, Plane& dst) {
    dst.resize(src.width, src.height);
    if (std::all_of(gains.begin(), gains.end(), [](float g) { return g == 1.0f; })) {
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

}  // namespace kova::bench
