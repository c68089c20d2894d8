// What the coefficient route costs per picture: the rewriter on one 720 x 576 picture's packet (a
// sequence header, a picture header and its coding extension, 36 slices of coded data), as the
// player and the VLC packetizer run it before every picture goes to the decoder. The sizes are
// those of B, P and I pictures of a 6 Mbit/s stream (15, 30 and 60 kB). "new_weights" takes a new
// publication before every picture (the matrices and the extension made again), as when L is
// stepped faster than the frames come.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "decoder/MatrixRewriter.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Coded data without start codes: no two zero bytes in a row.
void appendCodedData(Bytes& out, std::size_t size, std::mt19937& random) {
    for (std::size_t i = 0; i < size; ++i) {
        uint8_t byte = static_cast<uint8_t>(random());
        if (byte == 0 && !out.empty() && out.back() == 0) byte = 0x80;
        out.push_back(byte);
    }
}

Bytes picturePacket(std::size_t size) {
    std::mt19937 random(3);
    // Sequence header (720 x 576, 25 fps, the standard's matrices), sequence extension, GOP.
    Bytes out = {0, 0, 1, 0xB3, 0x2D, 0x02, 0x40, 0x33, 0x24, 0x9F, 0x23, 0x80,
                 0, 0, 1, 0xB5, 0x14, 0x8A, 0x00, 0x01, 0x00, 0x00,
                 0, 0, 1, 0xB8, 0x00, 0x08, 0x00, 0x00};
    // Picture header (I) and picture coding extension.
    const Bytes picture = {0, 0, 1, 0x00, 0x00, 0x0F, 0xFF, 0xF8, 0, 0, 1, 0xB5, 0x8F, 0xFF, 0xF3, 0x41, 0x80};
    out.insert(out.end(), picture.begin(), picture.end());
    for (uint8_t slice = 1; slice <= 36; ++slice) {
        out.insert(out.end(), {0, 0, 1, slice, 0x13});
        appendCodedData(out, size / 36, random);
    }
    return out;
}

kova::BlockGains bandGains(float level) {
    kova::BlockGains gains;
    gains.fill(1.0f);
    for (int n = 9; n < 40; ++n) gains[static_cast<std::size_t>(n)] = level;
    return gains;
}

void BM_RewritePicture(benchmark::State& state) {
    const Bytes packet = picturePacket(static_cast<std::size_t>(state.range(0)));
    const bool newWeights = state.range(1) != 0;
    kova::MatrixRewriter rewriter;
    rewriter.setWeights(bandGains(2.0f), bandGains(2.0f), true);
    Bytes out;
    float level = 2.0f;
    for (auto _ : state) {
        if (newWeights) {
            level = level >= 4.0f ? 2.0f : level + 0.1f;
            rewriter.setWeights(bandGains(level), bandGains(level), true);
        }
        const kova::MatrixRewriter::Result result = rewriter.rewrite(packet, out);
        benchmark::DoNotOptimize(result);
        benchmark::DoNotOptimize(out.data());
        if (result.weighted != 1) state.SkipWithError("no extension inserted");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(packet.size()));
    state.counters["bytes_added"] = static_cast<double>(out.size() - packet.size());
}
BENCHMARK(BM_RewritePicture)
    ->ArgNames({"bytes", "new_weights"})
    ->Args({15000, 0})
    ->Args({30000, 0})
    ->Args({60000, 0})
    ->Args({30000, 1})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
