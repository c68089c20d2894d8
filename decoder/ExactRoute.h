// A display's exact route (kova-player's and the VLC module's decoder): an MPEG-1/2 clip is decoded
// by ExactMpeg2Decoder, which asks for the weights as each picture's header is decoded and weights
// every dequantized coefficient of that picture's blocks. The weights are read then (the published
// values polled), so every picture carries those of its own time; each picture gets a tag, and the
// frame shown carries the tag back, and with it the publication it shows.
#pragma once

#include <array>
#include <functional>
#include <memory>

#include "decoder/BlockReader.h"
#include "decoder/ExactMpeg2Decoder.h"

namespace kova {

// The weights as the display holds them when a picture is about to be decoded.
struct WeightsTaken {
    const PublishedValues* values = nullptr;  // null while none has been read
    long publication = 0;            // the number of the publication taken (1, 2, ...); 0 none
    long long readNs = 0;            // when it was read (CLOCK_MONOTONIC)
};

// What a frame decoded with them carries.
struct CarriedWeights {
    bool hasValues = false;
    PublishedValues values;  // the publication read for it
    long publication = 0;
    long long readNs = 0;
};

class ExactRoute {
public:
    explicit ExactRoute(std::function<WeightsTaken()> takeWeights);

    // For the decoder, as each picture's header is read: the weights now published and the tag the
    // picture carries out.
    PictureWeighting weightsForPicture();

    // Null when the tag is unknown or too old to be kept.
    const CarriedWeights* carried(long long tag) const;

private:
    std::function<WeightsTaken()> takeWeights_;
    // The weights of publication weightsSet_ (0 none), made once per publication. Compared by
    // number, as the player also reads the weights between pictures (while paused, for its report).
    std::shared_ptr<const ExactWeights> weights_;
    long weightsSet_ = 0;
    // The pictures of the last moments: the decoder hands them back a few pictures later.
    std::array<std::pair<long long, CarriedWeights>, 64> carried_;
    long long nextTag_ = 0;
};

}  // namespace kova
