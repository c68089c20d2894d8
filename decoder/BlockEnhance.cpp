#include "decoder/BlockEnhance.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KOVA_X86_SIMD 1
#endif

namespace kova {

namespace {

constexpr int kBlock = 8;

// The scaled forward DCT (Arai-Agui-Nakajima) of d[0..7], in place, for any type with + - and
// * float: a float for one column, a vector for several columns at once. Output k is the DCT
// coefficient k times a scale factor of its own (see Scales). Every instruction set runs the same
// operations in the same order, so that they all give the same bytes.
template <class V>
[[gnu::always_inline]] inline void forwardPass(V* d) {
    const V t0 = d[0] + d[7], t7 = d[0] - d[7], t1 = d[1] + d[6], t6 = d[1] - d[6];
    const V t2 = d[2] + d[5], t5 = d[2] - d[5], t3 = d[3] + d[4], t4 = d[3] - d[4];
    // Even part.
    const V e10 = t0 + t3, e13 = t0 - t3, e11 = t1 + t2, e12 = t1 - t2;
    d[0] = e10 + e11;
    d[4] = e10 - e11;
    const V z1 = (e12 + e13) * 0.707106781f;
    d[2] = e13 + z1;
    d[6] = e13 - z1;
    // Odd part.
    const V o10 = t4 + t5, o11 = t5 + t6, o12 = t6 + t7;
    const V z5 = (o10 - o12) * 0.382683433f;
    const V z2 = o10 * 0.541196100f + z5;
    const V z4 = o12 * 1.306562965f + z5;
    const V z3 = o11 * 0.707106781f;
    const V z11 = t7 + z3, z13 = t7 - z3;
    d[5] = z13 + z2;
    d[3] = z13 - z2;
    d[1] = z11 + z4;
    d[7] = z11 - z4;
}

// The scaled inverse DCT, the counterpart of forwardPass.
template <class V>
[[gnu::always_inline]] inline void inversePass(V* d) {
    // Even part.
    const V e10 = d[0] + d[4], e11 = d[0] - d[4], e13 = d[2] + d[6];
    const V e12 = (d[2] - d[6]) * 1.414213562f - e13;
    const V e0 = e10 + e13, e3 = e10 - e13, e1 = e11 + e12, e2 = e11 - e12;
    // Odd part.
    const V z13 = d[5] + d[3], z10 = d[5] - d[3], z11 = d[1] + d[7], z12 = d[1] - d[7];
    const V o7 = z11 + z13;
    const V o11 = (z11 - z13) * 1.414213562f;
    const V z5 = (z10 + z12) * 1.847759065f;
    const V o10 = z5 - z12 * 1.082392200f;
    const V o12 = z5 - z10 * 2.613125930f;
    const V o6 = o12 - o7, o5 = o11 - o6, o4 = o10 - o5;
    d[0] = e0 + o7;
    d[7] = e0 - o7;
    d[1] = e1 + o6;
    d[6] = e1 - o6;
    d[2] = e2 + o5;
    d[5] = e2 - o5;
    d[3] = e3 + o4;
    d[4] = e3 - o4;
}

// One pass down the columns of a row-major 8 x 8 float block, one column at a time: the
// portable path, and the measure of the scale factors.
template <void (*Pass)(float*)>
void columnsOf(float* block) {
    for (int c = 0; c < kBlock; ++c) {
        float d[kBlock];
        for (int k = 0; k < kBlock; ++k) d[k] = block[kBlock * k + c];
        Pass(d);
        for (int k = 0; k < kBlock; ++k) block[kBlock * k + c] = d[k];
    }
}

void transpose(const float* in, float* out) {
    for (int r = 0; r < kBlock; ++r)
        for (int c = 0; c < kBlock; ++c) out[kBlock * c + r] = in[kBlock * r + c];
}

// The scale of each output of the two passes against the orthonormal DCT-II basis
// D[k][n] = a(k) cos((2n + 1) k pi / 16): forwardPass computes diag(forward) D, inversePass
// D^T diag(inverse). Measured from the passes themselves, so no constant is copied by hand.
struct Scales {
    float forward[kBlock];
    float inverse[kBlock];

    Scales() {
        const double pi = std::acos(-1.0);
        float f[64] = {}, i[64] = {};
        for (int k = 0; k < kBlock; ++k) f[8 * k + k] = i[8 * k + k] = 1.0f;
        columnsOf<forwardPass<float>>(f);  // column 0 is the pass applied to the first unit vector
        columnsOf<inversePass<float>>(i);  // row 0 holds D[k][0] * inverse[k]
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

// Rounds to nearest (half to even) and clamps to 0..255, as the vector paths do with their
// conversion and saturating packs; NaN gives 0 there and here.
uint8_t toByte(float value) {
    if (!(value > 0.0f)) return 0;
    return static_cast<uint8_t>(std::nearbyint(std::min(value, 255.0f)));
}

// A row of `blocks` whole 8 x 8 blocks side by side, from src to dst (rows stride bytes apart in
// each; they may be the same). Each block: columns first, then rows on the transposed block; the
// gains act on the transposed coefficients, and the way back mirrors the way there.
using BlockRowFn = void (*)(const uint8_t* src, std::ptrdiff_t srcStride, uint8_t* dst, std::ptrdiff_t dstStride,
                            int blocks, const float* gains);

void blockRowPortable(const uint8_t* src, std::ptrdiff_t srcStride, uint8_t* dst, std::ptrdiff_t dstStride,
                      int blocks, const float* gains) {
    for (int n = 0; n < blocks; ++n, src += kBlock, dst += kBlock) {
        float b[64], t[64];
        for (int y = 0; y < kBlock; ++y)
            for (int x = 0; x < kBlock; ++x) b[kBlock * y + x] = src[y * srcStride + x];
        columnsOf<forwardPass<float>>(b);
        transpose(b, t);
        columnsOf<forwardPass<float>>(t);
        for (int i = 0; i < 64; ++i) t[i] *= gains[i];
        columnsOf<inversePass<float>>(t);
        transpose(t, b);
        columnsOf<inversePass<float>>(b);
        for (int y = 0; y < kBlock; ++y)
            for (int x = 0; x < kBlock; ++x) dst[y * dstStride + x] = toByte(b[kBlock * y + x]);
    }
}

#ifdef KOVA_X86_SIMD

// SSE2, the baseline of x86-64: a row of the block is two vectors of four, left[y] its columns
// 0..3 and right[y] its columns 4..7; the passes run on each half in turn and the transposes go
// by quarters.
void blockRowSse2(const uint8_t* src, std::ptrdiff_t srcStride, uint8_t* dst, std::ptrdiff_t dstStride, int blocks,
                  const float* gains) {
    const auto transpose4 = [](const __m128* in, __m128* out) {
        __m128 a = in[0], b = in[1], c = in[2], d = in[3];
        _MM_TRANSPOSE4_PS(a, b, c, d);
        out[0] = a, out[1] = b, out[2] = c, out[3] = d;
    };
    const __m128i zero = _mm_setzero_si128();
    const __m128 top = _mm_set1_ps(255.0f);
    for (int n = 0; n < blocks; ++n, src += kBlock, dst += kBlock) {
        __m128 left[kBlock], right[kBlock];
        for (int y = 0; y < kBlock; ++y) {
            const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + y * srcStride));
            const __m128i words = _mm_unpacklo_epi8(bytes, zero);
            left[y] = _mm_cvtepi32_ps(_mm_unpacklo_epi16(words, zero));
            right[y] = _mm_cvtepi32_ps(_mm_unpackhi_epi16(words, zero));
        }
        forwardPass(left);
        forwardPass(right);
        __m128 tl[kBlock], tr[kBlock];  // the transposed block's columns 0..3 and 4..7
        transpose4(left, tl);
        transpose4(left + 4, tr);
        transpose4(right, tl + 4);
        transpose4(right + 4, tr + 4);
        forwardPass(tl);
        forwardPass(tr);
        for (int r = 0; r < kBlock; ++r) {
            tl[r] = _mm_mul_ps(tl[r], _mm_load_ps(gains + kBlock * r));
            tr[r] = _mm_mul_ps(tr[r], _mm_load_ps(gains + kBlock * r + 4));
        }
        inversePass(tl);
        inversePass(tr);
        transpose4(tl, left);
        transpose4(tr, left + 4);
        transpose4(tl + 4, right);
        transpose4(tr + 4, right + 4);
        inversePass(left);
        inversePass(right);
        // min(255, x) first, so that NaN gives 0 as in the portable path; the packs saturate.
        const auto words = [&](int y) {
            return _mm_packs_epi32(_mm_cvtps_epi32(_mm_min_ps(top, left[y])), _mm_cvtps_epi32(_mm_min_ps(top, right[y])));
        };
        for (int y = 0; y < kBlock; y += 2) {
            const __m128i bytes = _mm_packus_epi16(words(y), words(y + 1));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + y * dstStride), bytes);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + (y + 1) * dstStride), _mm_unpackhi_epi64(bytes, bytes));
        }
    }
}

// AVX2 where the processor has it: a row of the block is one vector of eight. The same operations
// in the same order as the other paths, so the bytes are the same.
[[gnu::target("avx2"), gnu::always_inline]] inline void transpose8(__m256* r) {
    __m256 t[kBlock], u[kBlock];
    for (int k = 0; k < kBlock; k += 2) {
        t[k] = _mm256_unpacklo_ps(r[k], r[k + 1]);
        t[k + 1] = _mm256_unpackhi_ps(r[k], r[k + 1]);
    }
    for (int k = 0; k < kBlock; k += 4) {
        u[k] = _mm256_shuffle_ps(t[k], t[k + 2], 0x44);
        u[k + 1] = _mm256_shuffle_ps(t[k], t[k + 2], 0xEE);
        u[k + 2] = _mm256_shuffle_ps(t[k + 1], t[k + 3], 0x44);
        u[k + 3] = _mm256_shuffle_ps(t[k + 1], t[k + 3], 0xEE);
    }
    for (int k = 0; k < 4; ++k) {
        r[k] = _mm256_permute2f128_ps(u[k], u[k + 4], 0x20);
        r[k + 4] = _mm256_permute2f128_ps(u[k], u[k + 4], 0x31);
    }
}

// Rows y..y+3 as bytes in row order. min(255, x) first, so that NaN gives 0 as in the portable
// path; the packs saturate. Per 128-bit lane the packs give the four rows in four-byte halves, and
// the permutation puts each row's halves together.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i fourRowsAsBytes(const __m256* r) {
    const __m256 top = _mm256_set1_ps(255.0f);
    __m256i whole[4];
    for (int k = 0; k < 4; ++k) whole[k] = _mm256_cvtps_epi32(_mm256_min_ps(top, r[k]));
    const __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(whole[0], whole[1]), _mm256_packs_epi32(whole[2], whole[3]));
    return _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
}

[[gnu::target("avx2")]] void blockRowAvx2(const uint8_t* src, std::ptrdiff_t srcStride, uint8_t* dst,
                                          std::ptrdiff_t dstStride, int blocks, const float* gains) {
    for (int n = 0; n < blocks; ++n, src += kBlock, dst += kBlock) {
        __m256 r[kBlock];
        for (int y = 0; y < kBlock; ++y)
            r[y] = _mm256_cvtepi32_ps(
                _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + y * srcStride))));
        forwardPass(r);
        transpose8(r);
        forwardPass(r);
        for (int k = 0; k < kBlock; ++k) r[k] = _mm256_mul_ps(r[k], _mm256_load_ps(gains + kBlock * k));
        inversePass(r);
        transpose8(r);
        inversePass(r);
        for (int y = 0; y < kBlock; y += 4) {
            const __m256i bytes = fourRowsAsBytes(r + y);
            const __m128i low = _mm256_castsi256_si128(bytes), high = _mm256_extracti128_si256(bytes, 1);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + y * dstStride), low);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + (y + 1) * dstStride), _mm_unpackhi_epi64(low, low));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + (y + 2) * dstStride), high);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + (y + 3) * dstStride), _mm_unpackhi_epi64(high, high));
        }
    }
}

#endif

// A block that the plane's edge cuts: gathered with its last column / row replicated, enhanced,
// and only its inside written back.
void enhancePartialBlock(BlockRowFn row, const uint8_t* src, std::ptrdiff_t srcStride, uint8_t* dst,
                         std::ptrdiff_t dstStride, int columns, int rows, const float* gains) {
    alignas(16) uint8_t block[64];
    for (int y = 0; y < kBlock; ++y)
        for (int x = 0; x < kBlock; ++x)
            block[kBlock * y + x] = src[std::min(y, rows - 1) * srcStride + std::min(x, columns - 1)];
    row(block, kBlock, block, kBlock, 1, gains);
    for (int y = 0; y < rows; ++y) std::memcpy(dst + y * dstStride, block + kBlock * y, std::size_t(columns));
}

// Null when the processor cannot run the path.
BlockRowFn blockRowOf(EnhancePath path) {
    switch (path) {
        case EnhancePath::portable: return blockRowPortable;
#ifdef KOVA_X86_SIMD
        case EnhancePath::sse2: return blockRowSse2;
        case EnhancePath::avx2: return __builtin_cpu_supports("avx2") ? blockRowAvx2 : nullptr;
#else
        case EnhancePath::sse2:
        case EnhancePath::avx2: return nullptr;
#endif
    }
    return nullptr;
}

BlockRowFn blockRow() {
    static const BlockRowFn chosen = [] {
        for (EnhancePath path : {EnhancePath::avx2, EnhancePath::sse2})
            if (BlockRowFn row = blockRowOf(path)) return row;
        return blockRowOf(EnhancePath::portable);
    }();
    return chosen;
}

void enhancePlaneWith(BlockRowFn row, const uint8_t* src, std::ptrdiff_t srcStride, uint8_t* dst,
                      std::ptrdiff_t dstStride, int width, int height, const FoldedGains& gains) {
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
    const int wholeBlocks = width / kBlock;
    const int rightColumns = width % kBlock;
    for (int by = 0; by < height; by += kBlock) {
        const uint8_t* s = src + by * srcStride;
        uint8_t* d = dst + by * dstStride;
        const int rows = std::min(kBlock, height - by);
        if (rows == kBlock) {
            row(s, srcStride, d, dstStride, wholeBlocks, gains.transposed());
        } else {
            for (int n = 0; n < wholeBlocks; ++n)
                enhancePartialBlock(row, s + kBlock * n, srcStride, d + kBlock * n, dstStride, kBlock, rows,
                                    gains.transposed());
        }
        if (rightColumns > 0)
            enhancePartialBlock(row, s + kBlock * wholeBlocks, srcStride, d + kBlock * wholeBlocks, dstStride,
                                rightColumns, rows, gains.transposed());
    }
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

void enhancePlane(const uint8_t* src, std::ptrdiff_t srcStride, uint8_t* dst, std::ptrdiff_t dstStride, int width,
                  int height, const FoldedGains& gains) {
    enhancePlaneWith(blockRow(), src, srcStride, dst, dstStride, width, height, gains);
}

bool enhancePlaneUsing(EnhancePath path, const uint8_t* src, std::ptrdiff_t srcStride, uint8_t* dst,
                       std::ptrdiff_t dstStride, int width, int height, const FoldedGains& gains) {
    const BlockRowFn row = blockRowOf(path);
    if (row) enhancePlaneWith(row, src, srcStride, dst, dstStride, width, height, gains);
    return row != nullptr;
}

void forwardDct8x8(const float* in, float* out) {
    const Scales& s = scales();
    float b[64], t[64];
    std::memcpy(b, in, sizeof b);
    columnsOf<forwardPass<float>>(b);
    transpose(b, t);
    columnsOf<forwardPass<float>>(t);
    for (int u = 0; u < kBlock; ++u)
        for (int v = 0; v < kBlock; ++v) out[8 * v + u] = t[8 * u + v] / (s.forward[u] * s.forward[v]);
}

void inverseDct8x8(const float* in, float* out) {
    const Scales& s = scales();
    float b[64], t[64];
    for (int u = 0; u < kBlock; ++u)
        for (int v = 0; v < kBlock; ++v) t[8 * u + v] = in[8 * v + u] / (s.inverse[u] * s.inverse[v]);
    columnsOf<inversePass<float>>(t);
    transpose(t, b);
    columnsOf<inversePass<float>>(b);
    std::memcpy(out, b, sizeof b);
}

}  // namespace kova
