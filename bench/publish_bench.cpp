// Cost of one publication into the shared section (compute, format, write), against the plain
// approach of formatting every slot with snprintf and against the earlier write with a size check
// before every publication.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/publish/BlockLayout.h"
#include "core/publish/Publisher.h"
#include "core/publish/SharedSection.h"
#include "core/publish/Weights.h"
#include "core/startup/Startup.h"

namespace {

// The state right after start-up, publishing into a private section removed at exit.
struct PublishingSetup {
    kova::EnhancementState state;
    kova::PublicationOutputs outputs;
    std::string sectionName = "/kova_bench_" + std::to_string(::getpid());

    PublishingSetup() {
        kova::StartupOptions startup;
        startup.sectionName = sectionName;
        startup.makeDriveFolder = false;
        kova::startUp(state, outputs, startup);
    }
    ~PublishingSetup() { ::shm_unlink(sectionName.c_str()); }
};

PublishingSetup& setup() {
    static PublishingSetup instance;
    return instance;
}

// The straightforward publication: snprintf for the header and every slot, then the copy.
void publishWithSnprintf(const kova::EnhancementState& s, kova::PublicationOutputs& out) {
    const kova::WeightTable weights = kova::computeWeights(s);
    char* text = out.sharedBlockText;
    if (s.partialMode < kova::kRingMode)
        std::snprintf(text, sizeof out.sharedBlockText, "%d\n%03d\n%03d\n%d\n", s.partialMode, s.splitY,
                      s.splitX, s.enhanceChroma ? 1 : 0);
    else
        std::snprintf(text, sizeof out.sharedBlockText, "%d\n%03d\n\n\n\n\n%d\n", s.partialMode, s.ringWidth,
                      s.enhanceChroma ? 1 : 0);
    for (std::size_t k = 0; k < weights.size(); ++k) {
        const std::size_t offset = kova::slotOffset(k);
        std::snprintf(text + offset, sizeof out.sharedBlockText - offset, "%1.2f\n", weights[k]);
    }
    (void)out.sectionHandle->write(text, std::strlen(text) + 1);
}

// The earlier way of writing the block, kept to compare against: a size check (fstat) before every
// publication, then the text and its zero.
void publishWithSizeCheck(const kova::EnhancementState& s, kova::PublicationOutputs& out, int fd) {
    const std::size_t length = kova::composeSharedBlock(s, kova::computeWeights(s), out.sharedBlockText);
    struct stat status {};
    if (::fstat(fd, &status) != 0) return;
    if (status.st_size < static_cast<off_t>(kova::kSectionSize) && ::ftruncate(fd, kova::kSectionSize) != 0) return;
    if (::pwrite(fd, out.sharedBlockText, length + 1, 0) < 0) return;
    if (s.loggingEnabled) out.runLog.print("Wrote Values\n");
}

void BM_publishWeights(benchmark::State& bench) {
    PublishingSetup& s = setup();
    if (!s.outputs.sectionHandle) return bench.SkipWithError("no shared section");
    for (auto _ : bench) {
        if (kova::publishWeights(s.state, s.outputs)) return bench.SkipWithError("publication failed");
        benchmark::DoNotOptimize(s.outputs.sharedBlockText[0]);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_publishWeights);

void BM_publishWeightsSizeCheckBaseline(benchmark::State& bench) {
    PublishingSetup& s = setup();
    const int fd = ::shm_open(s.sectionName.c_str(), O_RDWR, 0);
    if (fd < 0) return bench.SkipWithError("no shared section");
    for (auto _ : bench) {
        publishWithSizeCheck(s.state, s.outputs, fd);
        benchmark::DoNotOptimize(s.outputs.sharedBlockText[0]);
        benchmark::ClobberMemory();
    }
    ::close(fd);
}
BENCHMARK(BM_publishWeightsSizeCheckBaseline);

void BM_publishWeightsSnprintfReference(benchmark::State& bench) {
    PublishingSetup& s = setup();
    if (!s.outputs.sectionHandle) return bench.SkipWithError("no shared section");
    for (auto _ : bench) {
        publishWithSnprintf(s.state, s.outputs);
        benchmark::DoNotOptimize(s.outputs.sharedBlockText[0]);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_publishWeightsSnprintfReference);

// Every publication with a level never published before: the L and LA texts miss the cache.
void BM_publishWeightsNewLevel(benchmark::State& bench) {
    PublishingSetup& s = setup();
    if (!s.outputs.sectionHandle) return bench.SkipWithError("no shared section");
    double level = 1.0;
    for (auto _ : bench) {
        level = level < 199.0 ? level + 0.001 : 1.0;
        s.state.levelL = level;
        if (kova::publishWeights(s.state, s.outputs)) return bench.SkipWithError("publication failed");
        benchmark::DoNotOptimize(s.outputs.sharedBlockText[0]);
        benchmark::ClobberMemory();
    }
    s.state.levelL = 1.0;
}
BENCHMARK(BM_publishWeightsNewLevel);

}  // namespace
