// The exact reference of the decoder's enhancement, for tests only: a clip decoded by libmpeg2 with
// its two per-block inverse-transform entry points replaced, so that every dequantized coefficient
// of an intra-coded block is multiplied by its intra weight, and of any other block by its inter
// weight (chroma blocks only when asked), before an inverse DCT computed in double precision. The
// pictures so weighted serve as references, as in a decoder that applies the weights itself.
//
// libmpeg2's entry points (mpeg2_idct_copy, mpeg2_idct_add, mpeg2_scan_norm) are not part of its
// documented interface; good enough for a test oracle, not for the product.
#pragma once

#include <string>
#include <vector>

#include "ClipDecoder.h"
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
