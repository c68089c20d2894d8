// The per-frame work of the decoder's enhancement: every 8 x 8 block of an 8-bit plane is taken to
// its DCT coefficients, each coefficient is multiplied by its gain and the block is transformed
// back, rounded and clamped to 0..255. Fast enough for live video: a separable scaled DCT (the
// Arai-Agui-Nakajima factorisation) whose scale factors are folded into the gains, one block in
// vector registers from load to store (SSE2, or AVX2 where the processor has it). Within one unit
// of an exact orthonormal DCT-II computed in double precision on every sample.
//
// Conventions are those of DctEnhance.h: no level shift, blocks laid from the top-left corner, a
// partial block at the right or bottom edge transformed with its last column / row replicated.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace kova {

// Gains of one block's coefficients in natural order: gain[8*v + u], u the horizontal frequency
// (the editor's screen column), v the vertical frequency (the screen row).
using BlockGains = std::array<float, 64>;

// True when every gain is exactly 1: the enhancement changes nothing and is skipped.
[[nodiscard]] bool isIdentity(const BlockGains& gains);

// The gains with the transform's scale factors folded in, ready for enhancePlane. Made once per
// change of the weights, not per block.
class FoldedGains {
public:
    explicit FoldedGains(const BlockGains& gains);
    [[nodiscard]] bool identity() const { return identity_; }
    // A NaN or infinite gain: the plane is made black rather than left to undefined conversions.
    [[nodiscard]] bool nonFinite() const { return nonFinite_; }
    const float* transposed() const { return transposed_.data(); }

private:
    alignas(32) std::array<float, 64> transposed_;  // [8*u + v]: the layout of the second pass
    bool identity_;
    bool nonFinite_;
};

// Enhances a width x height plane from src into dst (rows `stride` bytes apart in each). src and
// dst may be the same plane: each block is read in full before it is written. Identity gains copy
// the samples; a non-finite gain gives 0 everywhere.
void enhancePlane(const uint8_t* src, std::ptrdiff_t srcStride, uint8_t* dst, std::ptrdiff_t dstStride, int width,
                  int height, const FoldedGains& gains);

// The instruction sets enhancePlane can use; it takes the best the processor has. All give the
// same bytes, so that a frame looks the same on every machine.
enum class EnhancePath { portable, sse2, avx2 };

// enhancePlane by the path given; false (and nothing written) when the processor cannot run it.
[[nodiscard]] bool enhancePlaneUsing(EnhancePath path, const uint8_t* src, std::ptrdiff_t srcStride, uint8_t* dst,
                       std::ptrdiff_t dstStride, int width, int height, const FoldedGains& gains);

// Rounds and clamps to 0..255. Written as one max, one min and a truncation, so that loops of it
// vectorise; value must not be NaN.
inline uint8_t toSample(float value) {
    return static_cast<uint8_t>(static_cast<int>(std::min(std::max(value + 0.5f, 0.0f), 255.5f)));
}

// Orthonormal 8 x 8 DCT-II and its inverse. Blocks are row-major: samples in[8*y + x],
// coefficients out[8*v + u]. in and out may not overlap.
void forwardDct8x8(const float* in, float* out);
void inverseDct8x8(const float* in, float* out);

}  // namespace kova
