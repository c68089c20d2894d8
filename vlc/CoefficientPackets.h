// What the kova packetizer does to each picture VLC's MPEG video packetizer hands on, without VLC:
// the weights are read as the picture goes to the decoder and put into its quantiser matrices
// (MatrixRewriter), so that VLC's decoder weights every block's coefficients by its coding type.
// The lines to log: the source's state (WeightsLog) and what the matrices cannot carry, each once
// per change.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "WeightsLog.h"
#include "decoder/DisplayReporter.h"
#include "decoder/MatrixRewriter.h"
#include "decoder/WeightSource.h"

namespace kova::vlcfilter {

// Packetizers of ours open in this VLC process: while one is, the weights are applied in the
// decoder and the filter passes pictures on as they are.
std::atomic<int>& openPacketizers();

class CoefficientPackets {
public:
    explicit CoefficientPackets(WeightSource source) : source_(std::move(source)) {}

    struct Lines {
        LogLine state;       // the weights source's state, when it changed
        std::string limits;  // what the matrices cannot carry, when that changed
    };
    // Reads the weights as they are now and writes the block with its pictures' extensions into
    // out: true when out holds it, false to pass the block on as it is. The reporter, when set, is
    // told of the read.
    [[nodiscard]] bool rewrite(std::span<const uint8_t> block, std::vector<uint8_t>& out, Lines& lines,
                 DisplayReporter* reporter = nullptr);

    // The picture last seen: its coding type and temporal reference.
    const MatrixRewriter::Result& lastPicture() const { return last_; }
    // The number of the publication taken last (1, 2, ...; 0 none) and when it was read
    // (CLOCK_MONOTONIC, ns).
    long publication() const { return publications_; }
    long long publicationReadNs() const { return publicationReadNs_; }

private:
    WeightSource source_;
    MatrixRewriter rewriter_;
    WeightsLog log_;
    MatrixRewriter::Result last_;
    long publications_ = 0;
    long long publicationReadNs_ = 0;
    std::string limitsSaid_;
};

}  // namespace kova::vlcfilter
