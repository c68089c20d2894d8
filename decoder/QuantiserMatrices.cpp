/*
 * Turns per-frequency gains into quantiser matrices that a decoder can load, and words what got
 * lost on the way. weightMatrices passes the matrices through weighted, which rounds the products,
 * holds them to 1..255 and adds the values it had to hold to one CarryLimits shared by its calls.
 * sentence and brief later put those counts into text, long and short. Nothing is kept between
 * calls, so a change of gains or of the matrices in force needs a new weightMatrices call.
 */
#include "decoder/QuantiserMatrices.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kova {

// Position 2 of the scan holds 8, which is v = 1, u = 0. The extern declarations in the header
// give this array and the two matrices below external linkage; a const at namespace scope would
// otherwise be local to this file.
const std::array<uint8_t, 64> kZigzagScan = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                             12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                             35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                             58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

const QuantiserMatrix kDefaultIntraMatrix = {8,  16, 19, 22, 26, 27, 29, 34, 16, 16, 22, 24, 27, 29, 34, 37,
                                             19, 22, 26, 27, 29, 34, 34, 38, 22, 22, 26, 27, 29, 34, 37, 40,
                                             22, 26, 27, 29, 32, 35, 40, 48, 26, 27, 29, 32, 35, 40, 48, 58,
                                             26, 27, 29, 34, 38, 46, 56, 69, 27, 29, 35, 38, 46, 56, 69, 83};

// Filled at run of a lambda because an initialiser of {16} would set the first value alone and
// leave the other 63 at 0.
const QuantiserMatrix kDefaultNonIntraMatrix = [] {
    QuantiserMatrix flat;
    flat.fill(16);
    return flat;
}();

namespace {

// The intra DC value the standard requires; decoders put it back when a stream says otherwise.
constexpr uint8_t kIntraDcValue = 8;

// A weighted value held at 1: the coefficient keeps 1/matrixValue of itself instead of (nearly)
// nothing.
void countHeldAtOne(CarryLimits& limits, int matrixValue) {
    // While zeros is still 0 the stored bounds are only initial values, so the first matrix value
    // replaces both; a comparison with 0 would pin the smallest at 0. That is why the count goes
    // up last. Values 83 and then 16 give the bounds 16 and 83.
    limits.zeroSmallestMatrix = limits.zeros ? std::min(limits.zeroSmallestMatrix, matrixValue) : matrixValue;
    limits.zeroLargestMatrix = limits.zeros ? std::max(limits.zeroLargestMatrix, matrixValue) : matrixValue;
    ++limits.zeros;
}

// One matrix times its gains; the limits met are added to `limits`.
QuantiserMatrix weighted(const QuantiserMatrix& matrix, const BlockGains& gains, bool intra, CarryLimits& limits) {
    QuantiserMatrix result{};
    for (std::size_t n = 0; n < 64; ++n) {
        // The gain is skipped here without being counted; weightMatrices reports it through
        // intraDcWeight. Entry 0 of a non-intra matrix is weighted like any other.
        if (intra && n == 0) {
            result[n] = kIntraDcValue;
            continue;
        }
        // A weight that is not a positive number (NaN, negative) is no weight a matrix can carry:
        // it counts as 0.
        const double gain = gains[n] > 0.0 && std::isfinite(gains[n]) ? double(gains[n]) : 0.0;
        // Rounding comes before the range checks: 255.4 becomes 255 and is not counted, while
        // matrix value 83 with gain 4 gives 332 and is held. At matrix value 16 a gain of 0.04
        // gives 0.64, an ordinary 1, but 0.03 gives 0.48, which rounds to 0 and counts as held at
        // 1. An infinite gain has become 0 above, so it ends at 1, not 255.
        const double product = std::round(matrix[n] * gain);
        if (product > 255.0) {
            ++limits.heldAt255;
            if (intra) ++limits.heldAt255Intra;
            result[n] = 255;
        } else if (product < 1.0) {
            countHeldAtOne(limits, matrix[n]);
            result[n] = 1;
        } else {
            result[n] = static_cast<uint8_t>(product);
        }
    }
    return result;
}

}  // namespace

WeightedMatrices weightMatrices(const QuantiserMatrices& inForce, const BlockGains& intraGains,
                                const BlockGains& interGains, bool enhanceChroma) {
    WeightedMatrices out;
    CarryLimits& limits = out.limits;
    out.matrices.intra = weighted(inForce.intra, intraGains, true, limits);
    out.matrices.nonIntra = weighted(inForce.nonIntra, interGains, false, limits);
    if (enhanceChroma) {
        // Chroma matrices equal to luma's give the same products, counted once.
        out.matrices.chromaIntra = inForce.chromaIntra == inForce.intra
                                       ? out.matrices.intra
                                       : weighted(inForce.chromaIntra, intraGains, true, limits);
        // When chroma has its own matrix, a frequency out of range in both luma and chroma is
        // counted twice.
        out.matrices.chromaNonIntra = inForce.chromaNonIntra == inForce.nonIntra
                                          ? out.matrices.nonIntra
                                          : weighted(inForce.chromaNonIntra, interGains, false, limits);
    } else {
        out.matrices.chromaIntra = inForce.chromaIntra;
        out.matrices.chromaNonIntra = inForce.chromaNonIntra;
    }
    // A NaN kept here would make two results from the same input compare unequal, so a DC gain
    // that is not finite is reported as 0.
    const float dc = intraGains[0];
    limits.intraDcWeight = std::isfinite(dc) ? double(dc) : 0.0;
    return out;
}

std::string CarryLimits::sentence(double level) const {
    if (!any()) return {};
    std::string text = "the decoder's matrices cannot carry";
    // A colon introduces whichever part comes first; each part then switches to a semicolon for
    // the next.
    const char* separator = ": ";
    char part[160];
    if (intraDcWeight != 1.0) {
        std::snprintf(part, sizeof part, "%sthe intra DC weight %.2f (the intra DC takes no matrix: applied as 1)",
                      separator, intraDcWeight);
        text += part;
        separator = "; ";
    }
    if (heldAt255 != 0) {
        std::snprintf(part, sizeof part, "%s%d weight%s held at 255 at L %.2f (%d intra, %d inter)", separator,
                      heldAt255, heldAt255 == 1 ? "" : "s", level, heldAt255Intra, heldAt255 - heldAt255Intra);
        text += part;
        separator = "; ";
    }
    if (zeros != 0) {
        // The smallest matrix value leaves the largest share: bounds 16 and 83 read "1/16 to
        // 1/83".
        if (zeroSmallestMatrix == zeroLargestMatrix)
            std::snprintf(part, sizeof part, "%s%d weight%s of 0 or near it leave%s 1/%d of the coefficient", separator,
                          zeros, zeros == 1 ? "" : "s", zeros == 1 ? "s" : "", zeroSmallestMatrix);
        else
            std::snprintf(part, sizeof part, "%s%d weight%s of 0 or near it leave%s 1/%d to 1/%d of the coefficient",
                          separator, zeros, zeros == 1 ? "" : "s", zeros == 1 ? "s" : "", zeroSmallestMatrix,
                          zeroLargestMatrix);
        text += part;
        separator = "; ";
    }
    if (chromaWeighted) {
        text += separator;
        text += "chroma takes the weights too, the chroma switch being off (MPEG-1 has one matrix for luma and chroma)";
    }
    return text;
}

std::string CarryLimits::brief() const {
    if (!any()) return {};
    std::string text = "not carried:";
    char part[64];
    if (intraDcWeight != 1.0) {
        std::snprintf(part, sizeof part, " intra DC %.2f,", intraDcWeight);
        text += part;
    }
    if (heldAt255 != 0) {
        std::snprintf(part, sizeof part, " %d held at 255,", heldAt255);
        text += part;
    }
    if (zeros != 0) {
        std::snprintf(part, sizeof part, " %d zero weight%s held at 1,", zeros, zeros == 1 ? "" : "s");
        text += part;
    }
    if (chromaWeighted) text += " MPEG-1 chroma weighted,";
    // Drops the comma that ends the last part. any() tests the same four conditions as the parts,
    // so at least one was added and the colon is never what gets removed.
    text.pop_back();
    return text;
}

}  // namespace kova
