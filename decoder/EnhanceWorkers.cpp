#include "decoder/EnhanceWorkers.h"

#include <algorithm>

namespace kova {

namespace {

constexpr int kBlock = 8;
// Blocks a band holds at least: small bands, so that the threads finish together (a thread slowed
// by other work leaves the rest to the others, and the last band is short), yet each is long
// next to the cost of taking it.
constexpr int kBlocksPerBand = 256;

}  // namespace

EnhanceWorkers::EnhanceWorkers(int threads) {
    if (threads <= 0) threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    for (int i = 1; i < threads; ++i) workers_.emplace_back([this] { work(); });
}

EnhanceWorkers::~EnhanceWorkers() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    start_.notify_all();
    for (std::thread& worker : workers_) worker.join();
}

void EnhanceWorkers::enhance(std::span<const PlaneJob> planes, const FoldedGains& gains) {
    if (workers_.empty()) {
        for (const PlaneJob& p : planes) enhancePlane(p.src, p.srcStride, p.dst, p.dstStride, p.width, p.height, gains);
        return;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    // A worker that woke too late for the last frame may still be looking; bands_ is its to read.
    finished_.wait(lock, [&] { return active_ == 0; });
    bands_.clear();
    for (const PlaneJob& p : planes) {
        const int blocksPerRow = std::max(1, (p.width + kBlock - 1) / kBlock);
        const int rowsPerBand = (kBlocksPerBand + blocksPerRow - 1) / blocksPerRow;
        for (int y = 0; y < p.height; y += rowsPerBand * kBlock) {
            const int rows = std::min(rowsPerBand * kBlock, p.height - y);
            bands_.push_back({{p.src + y * p.srcStride, p.srcStride, p.dst + y * p.dstStride, p.dstStride, p.width, rows}});
        }
    }
    gains_ = &gains;
    next_ = 0;
    done_ = 0;
    ++generation_;
    lock.unlock();
    start_.notify_all();
    takeBands();
    lock.lock();
    finished_.wait(lock, [&] { return done_ == bands_.size() && active_ == 0; });
}

void EnhanceWorkers::takeBands() {
    for (std::size_t i; (i = next_.fetch_add(1)) < bands_.size();) {
        const PlaneJob& p = bands_[i].plane;
        enhancePlane(p.src, p.srcStride, p.dst, p.dstStride, p.width, p.height, *gains_);
        if (done_.fetch_add(1) + 1 == bands_.size()) {
            // Taken under the lock so that the caller cannot miss the wake-up between its check and its wait.
            std::lock_guard<std::mutex> lock(mutex_);
            finished_.notify_all();
        }
    }
}

void EnhanceWorkers::work() {
    unsigned long seen = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        start_.wait(lock, [&] { return stopping_ || generation_ != seen; });
        if (stopping_) return;
        seen = generation_;
        ++active_;
        lock.unlock();
        takeBands();
        lock.lock();
        if (--active_ == 0) finished_.notify_all();
    }
}

}  // namespace kova
