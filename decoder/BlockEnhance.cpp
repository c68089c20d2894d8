#include "decoder/BlockEnhance.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kova {

namespace {

constexpr int kBlock = 8;

// One pass of the scaled forward DCT down the columns of 8 rows of W samples (W / 8 blocks side by
// side), all columns at once: each statement works on whole rows, which the compiler turns into
// vector code. The result of row k is the DCT coefficient k times a scale factor of its own (see
// Scales).
template <int W = kBlock>
[[gnu::always_inline]] inline void forwardColumns(float* __restrict b) {
    for (int c = 0; c < W; ++c) {
        const float d0 = b[c], d1 = b[1 * W + c], d2 = b[2 * W + c], d3 = b[3 * W + c];
        const float d4 = b[4 * W + c], d5 = b[5 * W + c], d6 = b[6 * W + c], d7 = b[7 * W + c];
        const float t0 = d0 + d7, t7 = d0 - d7, t1 = d1 + d6, t6 = d1 - d6;
        const float t2 = d2 + d5, t5 = d2 - d5, t3 = d3 + d4, t4 = d3 - d4;
        // Even part.
        const float e10 = t0 + t3, e13 = t0 - t3, e11 = t1 + t2, e12 = t1 - t2;
        b[c] = e10 + e11;
        b[4 * W + c] = e10 - e11;
        const float z1 = (e12 + e13) * 0.707106781f;
        b[2 * W + c] = e13 + z1;
        b[6 * W + c] = e13 - z1;
        // Odd part.
        const float o10 = t4 + t5, o11 = t5 + t6, o12 = t6 + t7;
        const float z5 = (o10 - o12) * 0.382683433f;
        const float z2 = 0.541196100f * o10 + z5;
        const float z4 = 1.306562965f * o12 + z5;
        const float z3 = o11 * 0.707106781f;
        const float z11 = t7 + z3, z13 = t7 - z3;
        b[5 * W + c] = z13 + z2;
        b[3 * W + c] = z13 - z2;
        b[1 * W + c] = z11 + z4;
        b[7 * W + c] = z11 - z4;
    }
}

// One pass of the scaled inverse DCT down the columns, the counterpart of forwardColumns.
template <int W = kBlock>
[[gnu::always_inline]] inline void inverseColumns(float* __restrict b) {
    for (int c = 0; c < W; ++c) {
        // Even part.
        const float i0 = b[c], i2 = b[2 * W + c], i4 = b[4 * W + c], i6 = b[6 * W + c];
        const float e10 = i0 + i4, e11 = i0 - i4, e13 = i2 + i6;
        const float e12 = (i2 - i6) * 1.414213562f - e13;
        const float e0 = e10 + e13, e3 = e10 - e13, e1 = e11 + e12, e2 = e11 - e12;
        // Odd part.
        const float i1 = b[1 * W + c], i3 = b[3 * W + c], i5 = b[5 * W + c], i7 = b[7 * W + c];
        const float z13 = i5 + i3, z10 = i5 - i3, z11 = i1 + i7, z12 = i1 - i7;
        const float o7 = z11 + z13;
        const float o11 = (z11 - z13) * 1.414213562f;
        const float z5 = (z10 + z12) * 1.847759065f;
        const float o10 = z5 - z12 * 1.082392200f;
        const float o12 = z5 - z10 * 2.613125930f;
        const float o6 = o12 - o7, o5 = o11 - o6, o4 = o10 - o5;
        b[c] = e0 + o7;
        b[7 * W + c] = e0 - o7;
        b[1 * W + c] = e1 + o6;
        b[6 * W + c] = e1 - o6;
        b[2 * W + c] = e2 + o5;
        b[5 * W + c] = e2 - o5;
        b[3 * W + c] = e3 + o4;
        b[4 * W + c] = e3 - o4;
    }
}

// Transposes each of the W / 8 blocks in place of itself.
template <int W = kBlock>
[[gnu::always_inline]] inline void transpose(const float* __restrict in, float* __restrict out) {
    for (int k = 0; k < W; k += kBlock)
        for (int r = 0; r < kBlock; ++r)
            for (int c = 0; c < kBlock; ++c) out[W * c + k + r] = in[W * r + k + c];
}

// The scale of each output of the two passes against the orthonormal DCT-II basis
// D[k][n] = a(k) cos((2n + 1) k pi / 16): forwardColumns computes diag(forward) D, inverseColumns
// D^T diag(inverse). Measured from the passes themselves, so no constant is copied by hand.
struct Scales {
    float forward[kBlock];
    float inverse[kBlock];

    Scales() {
        const double pi = std::acos(-1.0);
        alignas(32) float f[64] = {}, i[64] = {};
        for (int k = 0; k < kBlock; ++k) f[8 * k + k] = i[8 * k + k] = 1.0f;
        forwardColumns(f);  // column 0 is the pass applied to the first unit vector
        inverseColumns(i);  // row 0 holds D[k][0] * inverse[k]
        for (int k = 0; k < kBlock; ++k) {
            const double basis0 = (k == 0 ? std::sqrt(1.0 / 8.0) : 0.5) * std::cos(k * pi / 16.0);
            forward[k] = static_cast<float>(f[8 * k] / basis0);
            inverse[k] = static_cast<float>(i[k] / basis0);
        }
    }
};

const Scales& scales() {
    static const Scales instance;
    return instance;
}

// The block at (bx, by) of src into b, replicating the last column and row where the plane ends.
// Bytes are gathered first and converted in one pass, which the compiler vectorises.
// Blocks side by side (W / 8 of them) from (bx, by) into rows of W samples.
template <int W = kBlock>
[[gnu::always_inline]] inline void loadBlocks(const uint8_t* src, std::ptrdiff_t stride, int width, int height,
                                              int bx, int by, float* __restrict b) {
    alignas(32) uint8_t bytes[8 * W];
    if (bx + W <= width && by + kBlock <= height) {
        for (int y = 0; y < kBlock; ++y) std::memcpy(bytes + W * y, src + (by + y) * stride + bx, W);
    } else {
        for (int y = 0; y < kBlock; ++y) {
            const uint8_t* row = src + std::min(by + y, height - 1) * stride;
            for (int x = 0; x < W; ++x) bytes[W * y + x] = row[std::min(bx + x, width - 1)];
        }
    }
    for (int i = 0; i < 8 * W; ++i) b[i] = bytes[i];
}

// Writes the part of the block that lies inside the plane.
template <int W = kBlock>
[[gnu::always_inline]] inline void storeBlocks(const float* __restrict b, uint8_t* dst, std::ptrdiff_t stride,
                                               int width, int height, int bx, int by) {
    alignas(32) uint8_t bytes[8 * W];
    for (int i = 0; i < 8 * W; ++i) bytes[i] = toSample(b[i]);
    const int columns = std::min(W, width - bx);
    const int rows = std::min(kBlock, height - by);
    for (int y = 0; y < rows; ++y) std::memcpy(dst + (by + y) * stride + bx, bytes + W * y, std::size_t(columns));
}

// Columns first, then (on the transposed block) rows; the gains act on the transposed
// coefficients, and the way back mirrors the way there.
// Two blocks at a time give the compiler twice the independent work per statement.
template <int W = kBlock>
[[gnu::always_inline]] inline void enhanceBlocks(float* __restrict b, const float* __restrict gains) {
    alignas(32) float t[8 * W];
    forwardColumns<W>(b);
    transpose<W>(b, t);
    forwardColumns<W>(t);
    for (int r = 0; r < kBlock; ++r)
        for (int c = 0; c < W; ++c) t[W * r + c] *= gains[8 * r + c % kBlock];
    inverseColumns<W>(t);
    transpose<W>(t, b);
    inverseColumns<W>(b);
}

}  // namespace

bool isIdentity(const BlockGains& gains) {
    return std::all_of(gains.begin(), gains.end(), [](float g) { return g == 1.0f; });
}

FoldedGains::FoldedGains(const BlockGains& gains)
    : identity_(isIdentity(gains)),
      nonFinite_(!std::all_of(gains.begin(), gains.end(), [](float g) { return std::isfinite(g); })) {
    const Scales& s = scales();
    for (int u = 0; u < kBlock; ++u)
        for (int v = 0; v < kBlock; ++v)
            transposed_[static_cast<std::size_t>(8 * u + v)] =
                gains[static_cast<std::size_t>(8 * v + u)] /
                (s.forward[u] * s.forward[v] * s.inverse[u] * s.inverse[v]);
}

__attribute__((target_clones("avx2", "default"))) void enhancePlane(const uint8_t* src, std::ptrdiff_t srcStride,
                                                                 uint8_t* dst, std::ptrdiff_t dstStride, int width,
                                                                 int height, const FoldedGains& gains) {
    if (width <= 0 || height <= 0) return;
    if (gains.identity()) {
        if (src != dst)
            for (int y = 0; y < height; ++y) std::memcpy(dst + y * dstStride, src + y * srcStride, std::size_t(width));
        return;
    }
    if (gains.nonFinite()) {
        for (int y = 0; y < height; ++y) std::memset(dst + y * dstStride, 0, std::size_t(width));
        return;
    }
    constexpr int kPair = 2 * kBlock;
    alignas(32) float blocks[8 * kPair];
    for (int by = 0; by < height; by += kBlock) {
        int bx = 0;
        for (; bx + kBlock < width; bx += kPair) {
            loadBlocks<kPair>(src, srcStride, width, height, bx, by, blocks);
            enhanceBlocks<kPair>(blocks, gains.transposed());
            storeBlocks<kPair>(blocks, dst, dstStride, width, height, bx, by);
        }
        if (bx < width) {
            loadBlocks(src, srcStride, width, height, bx, by, blocks);
            enhanceBlocks(blocks, gains.transposed());
            storeBlocks(blocks, dst, dstStride, width, height, bx, by);
        }
    }
}

void forwardDct8x8(const float* in, float* out) {
    const Scales& s = scales();
    alignas(32) float b[64], t[64];
    std::memcpy(b, in, sizeof b);
    forwardColumns(b);
    transpose(b, t);
    forwardColumns(t);
    for (int u = 0; u < kBlock; ++u)
        for (int v = 0; v < kBlock; ++v) out[8 * v + u] = t[8 * u + v] / (s.forward[u] * s.forward[v]);
}

void inverseDct8x8(const float* in, float* out) {
    const Scales& s = scales();
    alignas(32) float b[64], t[64];
    for (int u = 0; u < kBlock; ++u)
        for (int v = 0; v < kBlock; ++v) t[8 * u + v] = in[8 * v + u] / (s.inverse[u] * s.inverse[v]);
    inverseColumns(t);
    transpose(t, b);
    inverseColumns(b);
    std::memcpy(out, b, sizeof b);
}

}  // namespace kova
