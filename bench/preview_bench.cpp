// Cost of re-rendering the preview's enhanced picture after a weight change, for a 720 x 576
// picture (one PAL frame): the goal is well under 30 ms for the whole render.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench/baseline/DefaultPatternGains.h"
#include "decoder/DctEnhance.h"

namespace {

constexpr int kWidth = 720;
constexpr int kHeight = 576;

// Gradients with noise on top, so that no block is flat.
std::vector<uint8_t> makePicture() {
    std::vector<uint8_t> rgb(static_cast<std::size_t>(kWidth) * kHeight * 3);
    unsigned seed = 1;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            seed = seed * 1103515245u + 12345u;
            const int noise = static_cast<int>((seed >> 16) % 64) - 32;
            uint8_t* p = &rgb[static_cast<std::size_t>(3 * (y * kWidth + x))];
            p[0] = static_cast<uint8_t>(std::clamp(x * 255 / kWidth + noise, 0, 255));
            p[1] = static_cast<uint8_t>(std::clamp(y * 255 / kHeight + noise, 0, 255));
            p[2] = static_cast<uint8_t>(std::clamp(128 + noise, 0, 255));
        }
    return rgb;
}

using kova::bench::defaultPatternGains;

void renderPicture(benchmark::State& bench, bool enhanceChroma, const kova::BlockGains& gains) {
    const std::vector<uint8_t> rgb = makePicture();
    kova::PictureEnhancer enhancer;
    enhancer.setPicture(rgb.data(), kWidth, kHeight);
    for (auto _ : bench) benchmark::DoNotOptimize(enhancer.render(gains, enhanceChroma).data());
}

void BM_renderLuma720x576(benchmark::State& bench) { renderPicture(bench, false, defaultPatternGains()); }
void BM_renderLumaChroma720x576(benchmark::State& bench) { renderPicture(bench, true, defaultPatternGains()); }
void BM_renderUnitWeights720x576(benchmark::State& bench) {
    kova::BlockGains unit;
    unit.fill(1.0f);
    renderPicture(bench, true, unit);
}

// One plane alone: the transform work without the colour conversions.
void BM_enhanceLumaPlane720x576(benchmark::State& bench) {
    const std::vector<uint8_t> rgb = makePicture();
    kova::YCbCrPlanes planes;
    kova::rgbToYCbCr(rgb.data(), kWidth, kHeight, planes);
    const kova::BlockGains gains = defaultPatternGains();
    kova::Plane out;
    for (auto _ : bench) {
        kova::enhancePlane(planes.y, gains, out);
        benchmark::DoNotOptimize(out.samples.data());
    }
}

#define KOVA_PREVIEW_BENCH(name) \
    BENCHMARK(name)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true)

KOVA_PREVIEW_BENCH(BM_renderLuma720x576);
KOVA_PREVIEW_BENCH(BM_renderLumaChroma720x576);
KOVA_PREVIEW_BENCH(BM_renderUnitWeights720x576);
KOVA_PREVIEW_BENCH(BM_enhanceLumaPlane720x576);

}  // namespace
