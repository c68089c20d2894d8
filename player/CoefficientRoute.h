// The stand-in's coefficient route: the published weights are read when each packet of an
// MPEG-1/2 clip goes to the decoder and put into the stream's quantiser matrices (MatrixRewriter),
// so that the decoder weights every block's coefficients by its own coding type. Each packet gets a
// tag; the frames decoded from it carry the tag back, and with it the publication they show.
#pragma once

#include <array>
#include <functional>
#include <string>

#include "ClipDecoder.h"
#include "decoder/BlockReader.h"
#include "decoder/MatrixRewriter.h"

namespace kova::player {

// The weights as the player holds them when a packet is about to be decoded.
struct WeightsTaken {
    const PublishedValues* values = nullptr;  // null while none has been read
    long publication = 0;            // the number of the publication taken (1, 2, ...); 0 none
    long long readNs = 0;            // when it was read (CLOCK_MONOTONIC)
};

// What a frame decoded from a packet carries.
struct CarriedWeights {
    bool weighted = false;   // its picture got the weighted matrices
    bool hasValues = false;
    PublishedValues values;  // the publication read for it
    long publication = 0;
    long long readNs = 0;
};

class CoefficientRoute : public PacketRewriter {
public:
    explicit CoefficientRoute(std::function<WeightsTaken()> takeWeights);

    // A new clip: the matrices in force are followed from its start.
    void startClip();

    void headers(std::span<const uint8_t> bytes) override { rewriter_.readHeaders(bytes); }
    [[nodiscard]] bool rewrite(std::span<const uint8_t> packet, std::vector<uint8_t>& out, long long& tag) override;

    // Null when the tag is unknown or too old to be kept.
    const CarriedWeights* carried(long long tag) const;

    // What the matrices cannot carry of the weights now in use; empty when they carry all.
    const std::string& limits() const { return limits_; }
    // The same in a few words.
    const std::string& limitsBrief() const { return limitsBrief_; }
    // The sentence to say when that changed since the last call (once per change of weights or of
    // the matrices in force); empty otherwise.
    std::string takeLimitsChange();

private:
    // Gives the rewriter the weights taken when they are not the ones it holds.
    void follow(const WeightsTaken& taken);

    std::function<WeightsTaken()> takeWeights_;
    MatrixRewriter rewriter_;
    // The publication whose weights the rewriter holds (0 none). Compared by number, as the player
    // also reads the weights between packets (while paused, for its report).
    long weightsSet_ = 0;
    // The packets of the last moments: the decoder hands back pictures a few packets later.
    std::array<std::pair<long long, CarriedWeights>, 64> carried_;
    long long nextTag_ = 0;
    std::string limits_;
    std::string limitsBrief_;
    std::string said_;  // the limits last said
};

}  // namespace kova::player
