// What the exact route costs: a clip's pictures decoded by ExactMpeg2Decoder on one core with no
// weights (libmpeg2's own decoding, through the wrapped transform) and with the default pattern at
// L = 2, 20, 60 and 200, both tables, chroma on, side by side in one run at 720 x 576 and
// 1920 x 1080 (goal: weighted at most 2.5 times the unweighted decode). The clips are made by the
// ffmpeg tool at start (MPEG-2, B pictures, 6 and 15 Mbit/s); "frame" is the time per picture.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/publish/Weights.h"
#include "core/state/DefaultPattern.h"
#include "core/state/EnhancementState.h"
#include "decoder/DctEnhance.h"
#include "decoder/ExactMpeg2Decoder.h"

namespace {

namespace fs = std::filesystem;

// The clip's bytes, made once per size; empty when the ffmpeg tool is missing.
const std::vector<uint8_t>& clip(int width, int height) {
    static std::map<int, std::vector<uint8_t>> made;
    auto found = made.find(width);
    if (found != made.end()) return found->second;
    std::vector<uint8_t>& bytes = made[width];
    const fs::path path = fs::temp_directory_path() / ("kova_exact_bench_" + std::to_string(::getpid()) + "_" +
                                                       std::to_string(width) + ".m2v");
    const std::string command = "ffmpeg -nostdin -loglevel error -f lavfi -i testsrc2=size=" + std::to_string(width) +
                                "x" + std::to_string(height) + ":rate=25 -t 2 -c:v mpeg2video -g 12 -bf 2 -b:v " +
                                (width > 720 ? "15M" : "6M") + " -f mpeg2video -y '" + path.string() + "' 2>/dev/null";
    if (std::system(command.c_str()) == 0) {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    fs::remove(path);
    return bytes;
}

std::shared_ptr<const kova::ExactWeights> defaultPatternAt(double level) {
    kova::EnhancementState state;
    kova::setStartupDefaults(state);
    kova::applyDefaultPattern(state);
    state.levelL = level;
    const kova::WeightTable table = kova::computeWeights(state);
    auto weights = std::make_shared<kova::ExactWeights>();
    weights->intra = kova::gainsFromPublished(table.data());
    weights->inter = kova::gainsFromPublished(table.data() + 64);
    weights->chroma = true;
    return weights;
}

// range(0): the width (720 or 1920); range(1): L, 0 for no weights.
void BM_ExactDecode(benchmark::State& state) {
    const int width = int(state.range(0)), height = width > 720 ? 1080 : 576;
    const std::vector<uint8_t>& bytes = clip(width, height);
    if (bytes.empty()) {
        state.SkipWithError("needs the ffmpeg tool");
        return;
    }
    const std::shared_ptr<const kova::ExactWeights> weights =
        state.range(1) == 0 ? nullptr : defaultPatternAt(double(state.range(1)));
    long frames = 0;
    long long floatBlocks = 0, weightedBlocks = 0;
    kova::ExactPicture picture;
    for (auto _ : state) {
        auto decoder = kova::ExactMpeg2Decoder::create([&] { return kova::PictureWeighting{weights, 0}; });
        // As the demuxer hands them on: 64 kB at a time.
        for (std::size_t at = 0; at < bytes.size(); at += 65536) {
            decoder->decode({bytes.data() + at, std::min<std::size_t>(65536, bytes.size() - at)});
            while (decoder->take(picture)) ++frames;
        }
        decoder->finish();
        while (decoder->take(picture)) ++frames;
        floatBlocks += decoder->floatBlocks();
        weightedBlocks += decoder->weightedBlocks();
    }
    state.counters["frame"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["float_blocks_%"] =
        weightedBlocks ? 100.0 * double(floatBlocks) / double(weightedBlocks) : 0.0;
}
BENCHMARK(BM_ExactDecode)
    ->ArgNames({"width", "L"})
    ->ArgsProduct({{720, 1920}, {0, 2, 20, 60, 200}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
