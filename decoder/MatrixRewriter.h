// The coefficient route: an MPEG-1/2 video stream rewritten so that the decoder itself weights each
// block's coefficients. Every picture (each field of a field pair too) gets a quantiser-matrix
// extension before its first slice, holding the matrices in force multiplied by the published
// weights (QuantiserMatrices.h); the decoder then dequantizes intra blocks with the intra weights
// and the others with the inter weights, before the inverse transform, and the pictures it keeps
// as references are the weighted ones. The matrices in force are followed from the stream itself:
// a sequence header loads its own or the standard's, an extension of the stream changes them.
//
// The rewriter sees the stream one packet at a time, as the demuxer or a player's packetizer hands
// it on: it reads nothing beyond the packet given, keeps what it needs between packets, and passes
// on unchanged what it cannot parse (and every picture while the matrices in force are unknown).
// Start codes are looked for within a packet; both FFmpeg and VLC cut the stream at start codes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "decoder/BlockEnhance.h"
#include "decoder/QuantiserMatrices.h"

namespace kova {

// The extension that loads the given matrices: its start code, then the luma matrices, and the
// chroma ones only where they differ from luma (loading luma sets chroma to the same). No value is
// 0, so no run of 16 zero bits can arise in it, and no start code.
std::vector<uint8_t> matrixExtension(const QuantiserMatrices& matrices);

class MatrixRewriter {
public:
    // The weights for the pictures from now on (gains in natural order, as gainsFromPublished
    // gives them). Until the first call pictures pass unchanged.
    void setWeights(const BlockGains& intraGains, const BlockGains& interGains, bool enhanceChroma);

    // Headers given outside the packets (a container's copy of the sequence header): read for the
    // matrices in force, never rewritten.
    void readHeaders(std::span<const uint8_t> bytes);

    struct Result {
        int pictures = 0;  // picture headers in the packet
        int weighted = 0;  // extensions inserted
        // The last picture header of the packet: coding type 'I', 'P', 'B' or 'D' ('?' when there
        // is none), and its temporal reference (its place in display order within the group).
        char type = '?';
        int temporalReference = -1;
    };
    // The packet with an extension before the first slice of each picture goes into out (cleared
    // first); out holds exactly the packet's bytes when nothing was inserted.
    Result rewrite(std::span<const uint8_t> packet, std::vector<uint8_t>& out);

    bool hasWeights() const { return weights_.has_value(); }
    // False until a whole sequence header has been read, and again after a header that could not be.
    bool matricesKnown() const { return known_; }
    const QuantiserMatrices& inForce() const { return inForce_; }
    // What the current weights lose on the matrices in force (nothing while either is missing).
    const CarryLimits& limits() const;

private:
    struct Weights {
        BlockGains intra, inter;
        bool chroma;
    };
    // Reads one start code's payload; at is where the start code begins in the packet.
    void readUnit(uint8_t code, std::span<const uint8_t> payload, Result& result);
    void setInForce(const QuantiserMatrices& matrices);
    // The extension and limits for the weights and matrices in force, made again after a change.
    void refresh() const;

    std::optional<Weights> weights_;
    QuantiserMatrices inForce_;
    bool known_ = false;
    bool mpeg2_ = false;        // the sequence header was followed by a sequence extension
    bool pictureOpen_ = false;  // a picture header read, its first slice not yet
    mutable bool stale_ = true;
    mutable std::vector<uint8_t> extension_;
    mutable CarryLimits limits_;
};

}  // namespace kova
