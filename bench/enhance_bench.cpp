// Per-frame cost of the enhancement on a 720 x 576 4:2:0 frame (one PAL frame as the decoder hands
// it over: luma 720 x 576, Cb and Cr 360 x 288), luma and chroma, with the gains of the editor's
// start-up pattern at L = 4. The goal is a median of at most 4 ms, and at least 3 times faster
// than the matrix-product baseline the preview used before.
//
// The player's frames at 720 x 576, 1920 x 1080 and 3840 x 2160 through the worker threads, one
// thread against all the cores (wall time): the goals are 0.6 ms, 2.5 ms and 10 ms a frame on two
// cores, and the threads at least 1.7 times as fast as one thread at 3840 x 2160.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "bench/baseline/DefaultPatternGains.h"
#include "bench/baseline/MatrixProductEnhance.h"
#include "decoder/BlockEnhance.h"
#include "decoder/DctEnhance.h"
#include "decoder/EnhanceWorkers.h"
#include "core/publish/Weights.h"

namespace {

// Gradients with noise on top, so that no block is flat.
kova::Plane makePlane(int width, int height, unsigned seed) {
    kova::Plane plane;
    plane.resize(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            seed = seed * 1103515245u + 12345u;
            const int noise = static_cast<int>((seed >> 16) % 64) - 32;
            plane.samples[static_cast<std::size_t>(y * width + x)] =
                static_cast<uint8_t>(std::clamp((x + y) * 255 / (width + height) + noise, 0, 255));
        }
    return plane;
}

struct Frame420 {
    kova::Plane y = makePlane(720, 576, 1);
    kova::Plane cb = makePlane(360, 288, 2);
    kova::Plane cr = makePlane(360, 288, 3);
};

using kova::bench::defaultPatternGains;

// The best repetition beside the median: on a shared machine it is the figure least disturbed by
// the other work.
double fastest(const std::vector<double>& times) { return *std::min_element(times.begin(), times.end()); }

// The player's path: gains folded once per publication, each plane enhanced in place.
void BM_enhanceFrame420(benchmark::State& bench) {
    Frame420 frame;
    const kova::FoldedGains gains(defaultPatternGains());
    for (auto _ : bench) {
        for (kova::Plane* plane : {&frame.y, &frame.cb, &frame.cr})
            kova::enhancePlane(plane->samples.data(), plane->width, plane->samples.data(), plane->width, plane->width,
                               plane->height, gains);
        benchmark::DoNotOptimize(frame.y.samples.data());
    }
}

// The same frame through the preview's former path, into separate planes as it worked.
void BM_baselineMatrixProductFrame420(benchmark::State& bench) {
    const Frame420 frame;
    Frame420 out;
    const kova::BlockGains gains = defaultPatternGains();
    for (auto _ : bench) {
        kova::bench::matrixProductEnhancePlane(frame.y, gains, out.y);
        kova::bench::matrixProductEnhancePlane(frame.cb, gains, out.cb);
        kova::bench::matrixProductEnhancePlane(frame.cr, gains, out.cr);
        benchmark::DoNotOptimize(out.y.samples.data());
    }
}

// Arguments: width, height, threads (0: one per core).
void BM_workersFrame420(benchmark::State& bench) {
    const int width = int(bench.range(0)), height = int(bench.range(1));
    kova::Plane y = makePlane(width, height, 1), cb = makePlane((width + 1) / 2, (height + 1) / 2, 2),
                cr = makePlane((width + 1) / 2, (height + 1) / 2, 3);
    const kova::FoldedGains gains(defaultPatternGains());
    kova::EnhanceWorkers workers(int(bench.range(2)));
    std::vector<kova::PlaneJob> planes;
    for (kova::Plane* plane : {&y, &cb, &cr})
        planes.push_back({plane->samples.data(), plane->width, plane->samples.data(), plane->width, plane->width,
                          plane->height});
    for (auto _ : bench) {
        workers.enhance(planes, gains);
        benchmark::DoNotOptimize(y.samples.data());
    }
    bench.counters["threads"] = workers.threads();
}

BENCHMARK(BM_workersFrame420)
    ->ArgNames({"width", "height", "threads"})
    ->ArgsProduct({{720}, {576}, {1, 0}})
    ->Args({1920, 1080, 1})
    ->Args({1920, 1080, 0})
    ->Args({3840, 2160, 1})
    ->Args({3840, 2160, 0})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(9)
    ->ComputeStatistics("min", fastest)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_enhanceFrame420)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(15)
    ->ComputeStatistics("min", fastest)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_baselineMatrixProductFrame420)->Unit(benchmark::kMillisecond)->Repetitions(15)->ReportAggregatesOnly(true);

}  // namespace
