// Per-picture cost of the VLC filter's work: reading the live weights from a section and enhancing
// the three planes of a 4:2:0 picture into a new one (luma and chroma, the start-up pattern at
// L = 4), against the plain copy of the picture VLC would make without the filter. Planes are laid
// out as VLC hands them over, each row padded. Goals: at most 2 ms at 720 x 576 and 6 ms at
// 1920 x 1080.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include "core/publish/Publisher.h"
#include "core/startup/Startup.h"
#include "vlc/LiveWeights.h"

namespace {

struct Plane {
    int width, height;
    std::ptrdiff_t pitch;
    std::vector<uint8_t> pixels;
    Plane(int w, int h, unsigned seed) : width(w), height(h), pitch((w + 63) / 32 * 32), pixels(pitch * h) {
        for (uint8_t& sample : pixels) {
            seed = seed * 1103515245u + 12345u;
            sample = static_cast<uint8_t>(seed >> 16);
        }
    }
};

struct Picture {
    Plane planes[3];
    Picture(int w, int h) : planes{{w, h, 1}, {w / 2, h / 2, 2}, {w / 2, h / 2, 3}} {}
};

// The editor's start-up pattern at L = 4 with chroma on, published into a section of this run.
class PublishedSection {
public:
    PublishedSection() : name_("/kova_vlc_filter_bench_" + std::to_string(::getpid())) {
        kova::prepareStartupState(state_);
        kova::openSectionAtStartup(outputs_, name_);
        state_.levelL = 4.0;
        state_.enhanceChroma = true;
        if (kova::publishWeights(state_, outputs_)) throw std::runtime_error("cannot publish into " + name_);
    }
    ~PublishedSection() { ::shm_unlink(name_.c_str()); }
    const std::string& name() const { return name_; }

private:
    std::string name_;
    kova::EnhancementState state_;
    kova::PublicationOutputs outputs_;
};

void BM_filterPicture(benchmark::State& bench) {
    const PublishedSection section;
    kova::vlcfilter::LiveWeights weights(kova::WeightSource::forSection(section.name()), kova::vlcfilter::Table::intra);
    const Picture in(static_cast<int>(bench.range(0)), static_cast<int>(bench.range(1)));
    Picture out(static_cast<int>(bench.range(0)), static_cast<int>(bench.range(1)));
    weights.update();
    if (!weights.active() || !weights.chroma()) bench.SkipWithError("the weights were not read");
    for (auto _ : bench) {
        weights.update();
        for (int p = 0; p < 3; ++p) {
            const Plane& src = in.planes[p];
            weights.enhance({src.pixels.data(), src.pitch, src.width, src.height}, out.planes[p].pixels.data(),
                            out.planes[p].pitch);
        }
        benchmark::DoNotOptimize(out.planes[0].pixels.data());
    }
}

void BM_copyPicture(benchmark::State& bench) {
    const Picture in(static_cast<int>(bench.range(0)), static_cast<int>(bench.range(1)));
    Picture out(static_cast<int>(bench.range(0)), static_cast<int>(bench.range(1)));
    for (auto _ : bench) {
        for (int p = 0; p < 3; ++p) {
            const Plane& src = in.planes[p];
            for (int y = 0; y < src.height; ++y)
                std::memcpy(out.planes[p].pixels.data() + y * out.planes[p].pitch, src.pixels.data() + y * src.pitch,
                            static_cast<std::size_t>(src.width));
        }
        benchmark::DoNotOptimize(out.planes[0].pixels.data());
    }
}

}  // namespace

BENCHMARK(BM_filterPicture)->Args({720, 576})->Args({1920, 1080})->Unit(benchmark::kMillisecond)
    ->Repetitions(15)->ReportAggregatesOnly(true);
BENCHMARK(BM_copyPicture)->Args({720, 576})->Args({1920, 1080})->Unit(benchmark::kMicrosecond)
    ->Repetitions(15)->ReportAggregatesOnly(true);
