// An MPEG-1/2 decoder that weights every dequantized coefficient inside its own decoding loop: the
// stream is decoded by libmpeg2, whose per-block inverse transform is wrapped so that each
// coefficient of an intra-coded block is multiplied by its intra weight and of any other block
// (the motion-compensated residual) by its inter weight, luma always and chroma when asked, before
// the transform. Every weight is applied as it is (the intra DC too, 0 removes its coefficient,
// 300 is 300); the weighted pictures are the references of the pictures that follow, as in a
// decoder that applies the weights itself. A block whose weighted coefficients still fit libmpeg2's
// integer transform takes it; any other one a floating-point transform. Samples are clipped to
// 0..255 only once, at the end of each block's reconstruction.
//
// The weights are asked for as each picture's header is decoded, so every picture carries those of
// its own time; the pictures come out in display order with the tag handed back with them.
//
// libmpeg2's transform entry points are process-wide: the wrapper finds the decoder at work
// through a per-thread pointer set while that decoder decodes, so decoders on any number of
// threads never mix their weights.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "decoder/BlockEnhance.h"

namespace kova {

// The weights of one picture: gains in natural order (BlockGains, as gainsFromPublished gives them).
struct ExactWeights {
    BlockGains intra{}, inter{};
    bool chroma = false;  // chroma blocks weighted too
};

// What a picture is decoded with: null weights leave it as coded; tag comes back with it.
struct PictureWeighting {
    std::shared_ptr<const ExactWeights> weights;
    long long tag = -1;
};

// One picture as decoded, cut to its visible size: 4:2:0 planes without padding.
struct ExactPicture {
    int width = 0, height = 0;            // luma; chroma is (width + 1) / 2 x (height + 1) / 2
    std::vector<uint8_t> y, cb, cr;
    char type = '?';                      // 'I', 'P', 'B' or 'D'
    bool progressive = true;              // a progressive frame, else two fields
    bool topFieldFirst = true;
    int fields = 2;                       // how many fields it is shown for (3 with repeat_first_field)
    // The one handed in with the packet that began it; for an I or P picture without one, the
    // decoding time stamp of the next I or P picture, which is when it is shown.
    std::optional<long long> timestamp;
    long long tag = -1;                   // PictureWeighting::tag of its weights
};

class ExactMpeg2Decoder {
public:
    // Called as each picture's header has been read, before any of its blocks is decoded.
    using WeightsForPicture = std::function<PictureWeighting()>;

    // Null when libmpeg2 cannot make a decoder.
    [[nodiscard]] static std::unique_ptr<ExactMpeg2Decoder> create(WeightsForPicture weights);
    ~ExactMpeg2Decoder();
    ExactMpeg2Decoder(const ExactMpeg2Decoder&) = delete;
    ExactMpeg2Decoder& operator=(const ExactMpeg2Decoder&) = delete;

    // Decodes the bytes of one packet (any cut of the elementary stream); timestamp (and the
    // decoding time stamp) are given to the picture whose start code it holds. Damaged data is
    // skipped, as any player would. From the start and after reset(), pictures come out from the
    // first I picture on, without the B pictures before it that refer to a picture not decoded.
    void decode(std::span<const uint8_t> bytes, std::optional<long long> timestamp = std::nullopt,
                std::optional<long long> decodeTimestamp = std::nullopt);
    // The end of the stream: the last picture held for reordering comes out.
    void finish();
    // Forgets what was being decoded (after a seek); the next pictures start afresh.
    void reset();
    // The next picture in display order; false when none is ready.
    [[nodiscard]] bool take(ExactPicture& picture);

    // How many blocks took the floating-point transform so far, and how many were weighted at all.
    long long floatBlocks() const;
    long long weightedBlocks() const;

    struct State;

private:
    explicit ExactMpeg2Decoder(std::unique_ptr<State> state);
    void run();
    std::unique_ptr<State> state_;
};

// The natural index (8 * v + u) of the coefficient at each position of the standard's zigzag scan.
extern const std::array<uint8_t, 64> kZigzagScan;

// The natural index (8 * v + u) of the coefficient libmpeg2 keeps at each position of a block, as
// its chosen transform orders them; empty when its two scans disagree on that order.
std::optional<std::array<uint8_t, 64>> mpeg2NaturalOrder();

}  // namespace kova
