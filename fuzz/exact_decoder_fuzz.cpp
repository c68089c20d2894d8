// The exact route's decoder (ExactMpeg2Decoder: libmpeg2 with its wrapped per-block transform) on
// any bytes, cut into packets of any size, with any weights, including 0 and weights far above what
// the integer transform holds: truncated, corrupted and random streams, damaged slices and huge
// headers must never crash, hang, read past a packet or leave a picture whose planes do not have
// its size.
//
// Input: the stream's bytes from the front; from the back, the chroma switch, the weights (one
// value for every coefficient, or one for all) and the length of each packet, and when to reset
// (as after a seek).

#include <cstdint>
#include <fuzzer/FuzzedDataProvider.h>
#include <memory>
#include <vector>

#include "decoder/ExactMpeg2Decoder.h"
#include "fuzz/FuzzSupport.h"

using namespace kova;

namespace {

// 0..63.75 in quarters, and 255 as 300: weights as large as |L| * k gets.
float gainOf(uint8_t byte) { return byte == 255 ? 300.0f : byte / 4.0f; }

BlockGains consumeGains(FuzzedDataProvider& input, bool perCoefficient) {
    BlockGains gains;
    if (!perCoefficient) {
        gains.fill(gainOf(input.ConsumeIntegral<uint8_t>()));
        return gains;
    }
    for (float& gain : gains) gain = gainOf(input.ConsumeIntegral<uint8_t>());
    return gains;
}

void checkPicture(const ExactPicture& picture) {
    FUZZ_CHECK(picture.width > 0 && picture.height > 0);
    FUZZ_CHECK(picture.y.size() == std::size_t(picture.width) * std::size_t(picture.height));
    const std::size_t chroma = std::size_t((picture.width + 1) / 2) * std::size_t((picture.height + 1) / 2);
    FUZZ_CHECK(picture.cb.size() == chroma && picture.cr.size() == chroma);
    // What a display hands on as the picture's field count (VLC's i_nb_fields).
    FUZZ_CHECK(picture.fields >= 1 && picture.fields <= 6);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const uint8_t mode = input.ConsumeIntegral<uint8_t>();
    std::shared_ptr<ExactWeights> weights;
    if (mode & 1) {
        weights = std::make_shared<ExactWeights>();
        weights->chroma = mode & 2;
        weights->intra = consumeGains(input, mode & 4);
        weights->inter = consumeGains(input, mode & 8);
    }
    long long pictures = 0;
    std::unique_ptr<ExactMpeg2Decoder> decoder =
        ExactMpeg2Decoder::create([&] { return PictureWeighting{weights, pictures++}; });
    FUZZ_CHECK(decoder != nullptr);
    ExactPicture picture;
    while (input.remaining_bytes() > 0) {
        const std::size_t length = input.ConsumeIntegralInRange<std::size_t>(1, 16384);
        const bool stamped = input.ConsumeBool();
        if ((mode & 16) && input.ConsumeIntegral<uint8_t>() == 0) decoder->reset();
        // A buffer of exactly the packet's size: a read past it is caught.
        const std::vector<uint8_t> packet = input.ConsumeBytes<uint8_t>(length);
        decoder->decode(packet, stamped ? std::optional<long long>(pictures) : std::nullopt);
        while (decoder->take(picture)) {
            checkPicture(picture);
            FUZZ_CHECK(picture.tag >= -1 && picture.tag < pictures);
        }
    }
    decoder->finish();
    while (decoder->take(picture)) checkPicture(picture);
    FUZZ_CHECK(decoder->floatBlocks() <= decoder->weightedBlocks());
    return 0;
}
