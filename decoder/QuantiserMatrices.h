// The published weights as MPEG-1/2 quantiser matrices. A decoder multiplies each coefficient of a
// block by the matrix value of its frequency (the intra matrix for intra-coded blocks, the
// non-intra one for the others) when it dequantizes it, before the inverse transform; matrices
// multiplied by the weights therefore weight every coefficient by the coding type of its own block,
// inside the decoding loop, in any stock decoder.
//
// What integer matrices of 1..255 cannot carry is counted in CarryLimits: the intra DC coefficient
// (MPEG reconstructs it from its own precision and ignores the matrix), products above 255 and
// below 1.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "decoder/BlockEnhance.h"

namespace kova {

// 64 matrix values in natural order: value[8*v + u], u the horizontal and v the vertical frequency.
using QuantiserMatrix = std::array<uint8_t, 64>;

// Natural index of the coefficient at each position of the zigzag scan, the order in which a
// sequence header or a quantiser-matrix extension carries a matrix.
extern const std::array<uint8_t, 64> kZigzagScan;
// The standard's matrices, in force when a sequence header loads none.
extern const QuantiserMatrix kDefaultIntraMatrix;
extern const QuantiserMatrix kDefaultNonIntraMatrix;

// The four matrices of a sequence: luma and chroma, intra and non-intra.
struct QuantiserMatrices {
    QuantiserMatrix intra = kDefaultIntraMatrix;
    QuantiserMatrix nonIntra = kDefaultNonIntraMatrix;
    QuantiserMatrix chromaIntra = kDefaultIntraMatrix;
    QuantiserMatrix chromaNonIntra = kDefaultNonIntraMatrix;

    bool operator==(const QuantiserMatrices&) const = default;
};

// What the matrices could not carry of one publication, for the matrices in force.
struct CarryLimits {
    double intraDcWeight = 1.0;  // applied as 1
    int heldAt255 = 0;           // weighted values above 255, held there
    int heldAt255Intra = 0;      // of them, in the intra tables
    int zeros = 0;               // weights of 0 (or below what a value of 1 carries), held at 1
    int zeroSmallestMatrix = 0;  // the smallest matrix value among them: they leave up to 1/this
    int zeroLargestMatrix = 0;   // ... and at least 1/this of their coefficient
    // MPEG-1 has one matrix for luma and chroma: with the chroma switch off, chroma is weighted all
    // the same.
    bool chromaWeighted = false;

    bool any() const { return intraDcWeight != 1.0 || heldAt255 != 0 || zeros != 0 || chromaWeighted; }
    bool operator==(const CarryLimits&) const = default;
    // One sentence for the operator, with the level L the weights carry; empty when all is carried.
    std::string sentence(double level) const;
    // The same in a few words, for a status line ("not carried: intra DC 2.00, 3 held at 255").
    std::string brief() const;
};

// The matrices to load into the decoder: the ones in force, multiplied by the gains (natural order,
// as gainsFromPublished gives them), rounded and held to 1..255. The intra DC value stays 8. Chroma
// takes the gains too when enhanceChroma is set; otherwise its matrices stay those in force.
struct WeightedMatrices {
    QuantiserMatrices matrices;
    CarryLimits limits;
};
WeightedMatrices weightMatrices(const QuantiserMatrices& inForce, const BlockGains& intraGains,
                                const BlockGains& interGains, bool enhanceChroma);

}  // namespace kova
