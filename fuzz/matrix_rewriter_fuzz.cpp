// The coefficient route's stream rewriter on any bytes, cut into packets of any size, with any
// weights. Every packet goes in a buffer of exactly its size (so that reading past it is caught),
// and what comes out must be the packet itself with whole quantiser-matrix extensions put in front
// of slice start codes only: no byte changed, lost or added elsewhere, and no start code inside an
// extension. The limits sentence must be made without fault.
//
// Input: the stream's bytes from the front; from the back, the chroma switch, the weights (one
// value for every coefficient, or one byte each) and the length of each packet.

#include <cstdint>
#include <fuzzer/FuzzedDataProvider.h>
#include <vector>

#include "decoder/MatrixRewriter.h"
#include "fuzz/FuzzSupport.h"

using namespace kova;

namespace {

bool isStartCode(const std::vector<uint8_t>& bytes, std::size_t at) {
    return at + 4 <= bytes.size() && bytes[at] == 0 && bytes[at + 1] == 0 && bytes[at + 2] == 1;
}

// The length of the quantiser-matrix extension at `at` from its load flags; 0 when it is none or
// runs past the end.
std::size_t extensionLength(const std::vector<uint8_t>& bytes, std::size_t at) {
    const auto bit = [&](std::size_t index) {
        const std::size_t byte = at + 4 + index / 8;
        return byte < bytes.size() && ((bytes[byte] >> (7 - index % 8)) & 1u);
    };
    if (!isStartCode(bytes, at) || bytes[at + 3] != 0xB5 || at + 5 > bytes.size() || (bytes[at + 4] >> 4) != 3)
        return 0;
    std::size_t bits = 4;
    for (int i = 0; i < 4; ++i) bits += 1 + (bit(bits) ? 512 : 0);
    const std::size_t length = 4 + (bits + 7) / 8;
    return at + length <= bytes.size() ? length : 0;
}

// out is in with extensions inserted right before slice start codes, `expected` of them.
void checkInsertionsOnly(const std::vector<uint8_t>& in, const std::vector<uint8_t>& out, int expected) {
    std::size_t i = 0, j = 0;
    int insertions = 0;
    while (j < out.size()) {
        const bool sameCode = isStartCode(in, i) && isStartCode(out, j) && in[i + 3] == out[j + 3];
        if (isStartCode(out, j) && out[j + 3] == 0xB5 && !sameCode) {
            FUZZ_CHECK(isStartCode(in, i) && in[i + 3] >= 0x01 && in[i + 3] <= 0xAF);
            const std::size_t length = extensionLength(out, j);
            FUZZ_CHECK(length != 0);
            for (std::size_t k = j + 4; k + 1 < j + length; ++k) FUZZ_CHECK(out[k] != 0 || out[k + 1] != 0);
            j += length;
            ++insertions;
            continue;
        }
        FUZZ_CHECK(i < in.size() && in[i] == out[j]);
        ++i;
        ++j;
    }
    FUZZ_CHECK(i == in.size());
    FUZZ_CHECK(insertions == expected);
}

BlockGains consumeGains(FuzzedDataProvider& input, bool perCoefficient) {
    BlockGains gains;
    if (!perCoefficient) {
        gains.fill(input.ConsumeIntegral<uint8_t>() / 32.0f);
        return gains;
    }
    for (float& gain : gains) gain = input.ConsumeIntegral<uint8_t>() / 40.0f;
    return gains;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    MatrixRewriter rewriter;
    const bool chroma = input.ConsumeBool();
    const uint8_t mode = input.ConsumeIntegral<uint8_t>();
    if (mode != 0) {
        const BlockGains intra = consumeGains(input, mode & 1);
        const BlockGains inter = consumeGains(input, mode & 2);
        rewriter.setWeights(intra, inter, chroma);
    }
    std::vector<uint8_t> out;
    while (input.remaining_bytes() > 0) {
        const std::size_t length = input.ConsumeIntegralInRange<std::size_t>(1, 8192);
        // A buffer of exactly the packet's size: a read past it is caught.
        const std::vector<uint8_t> packet = input.ConsumeBytes<uint8_t>(length);
        const MatrixRewriter::Result result = rewriter.rewrite(packet, out);
        FUZZ_CHECK(result.weighted <= result.pictures + 1);
        checkInsertionsOnly(packet, out, result.weighted);
        if (mode == 0) FUZZ_CHECK(out == packet);
        (void)rewriter.limits().sentence(1.0);
        (void)rewriter.limits().brief();
    }
    return 0;
}
