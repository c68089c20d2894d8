// The exact reference of the decoder's enhancement, for tests only: a clip decoded by libmpeg2 with
// its two per-block inverse-transform entry points replaced, so that every dequantized coefficient
// of an intra-coded block is multiplied by its intra weight, and of any other block by its inter
// weight (chroma blocks only when asked), before an inverse DCT computed in double precision. The
// pictures so weighted serve as references, as in a decoder that applies the weights itself.
//
// The same entry points as the player's exact route (Mpeg2Internals.h), but nothing else of it: its
// own transform in double precision, its own frame buffers, its own demuxing, so that a fault of the
// route's weighting, scan mapping or transform choice shows as a difference.
#pragma once

#include <string>
#include <vector>

#include "player/ClipDecoder.h"
#include "decoder/BlockEnhance.h"

namespace kova::test {

struct ReferenceWeights {
    BlockGains intra, inter;  // natural order, as gainsFromPublished gives them
    bool chroma = true;
    // Each weighted coefficient rounded to an integer, as a decoder that keeps integer coefficients
    // would hold it at best: how close any such decoder can come to the exact reference.
    bool integerCoefficients = false;
};

// The clip's frames in display order as 4:2:0 planes (seconds and index unset); empty when it
// cannot be read. Without weights, the plain decode with the exact transform.
std::vector<player::VideoFrame> exactReferenceFrames(const std::string& path, const ReferenceWeights* weights);

}  // namespace kova::test
