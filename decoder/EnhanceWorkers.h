// The enhancement of one frame spread over the cores: the planes are cut into bands of whole
// 8 x 8 block rows, and a few threads that live as long as this object (not one per frame) take
// bands until none is left; the calling thread works along. Blocks never straddle two bands, so
// the result is the same, bit for bit, as one enhancePlane call per plane.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "decoder/BlockEnhance.h"

namespace kova {

// One plane to enhance, as enhancePlane takes it.
struct PlaneJob {
    const uint8_t* src;
    std::ptrdiff_t srcStride;
    uint8_t* dst;
    std::ptrdiff_t dstStride;
    int width;
    int height;
};

class EnhanceWorkers {
public:
    // threads counts the calling thread; 0 means one per core.
    explicit EnhanceWorkers(int threads = 0);
    ~EnhanceWorkers();
    EnhanceWorkers(const EnhanceWorkers&) = delete;
    EnhanceWorkers& operator=(const EnhanceWorkers&) = delete;

    int threads() const { return static_cast<int>(workers_.size()) + 1; }

    // Enhances every plane with the same gains; returns when all are done. One caller at a time.
    void enhance(std::span<const PlaneJob> planes, const FoldedGains& gains);

private:
    struct Band {
        PlaneJob plane;  // the band's own rows
    };
    void work();
    void takeBands();

    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable start_, finished_;
    // Guarded by mutex_.
    unsigned long generation_ = 0;
    int active_ = 0;  // workers inside takeBands()
    bool stopping_ = false;
    // Written by the caller only while no worker is active.
    std::vector<Band> bands_;
    const FoldedGains* gains_ = nullptr;
    std::atomic<std::size_t> next_{0};
    std::atomic<std::size_t> done_{0};
};

}  // namespace kova
