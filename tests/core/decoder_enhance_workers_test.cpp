// The enhancement of a frame spread over threads gives the very bytes of one thread, whatever the
// number of threads (more than the cores too), the frame size (partial blocks at the edges) and the
// layout (in place with padded rows, or into other planes); the same workers serve frame after frame.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "decoder/BlockEnhance.h"
#include "decoder/EnhanceWorkers.h"

namespace kova {
namespace {

struct Frame {
    int width, height, stride;
    std::vector<uint8_t> y, cb, cr;
    int chromaWidth() const { return (width + 1) / 2; }
    int chromaHeight() const { return (height + 1) / 2; }
    int chromaStride() const { return stride / 2 + 1; }
};

Frame noisyFrame(int width, int height, unsigned seed) {
    Frame frame{width, height, width + 24, {}, {}, {}};
    const auto fill = [&](std::vector<uint8_t>& plane, std::size_t size) {
        plane.resize(size);
        for (uint8_t& sample : plane) {
            seed = seed * 1103515245u + 12345u;
            sample = static_cast<uint8_t>(seed >> 16);
        }
    };
    fill(frame.y, std::size_t(frame.stride) * height);
    fill(frame.cb, std::size_t(frame.chromaStride()) * frame.chromaHeight());
    fill(frame.cr, std::size_t(frame.chromaStride()) * frame.chromaHeight());
    return frame;
}

std::vector<PlaneJob> inPlace(Frame& f) {
    return {{f.y.data(), f.stride, f.y.data(), f.stride, f.width, f.height},
            {f.cb.data(), f.chromaStride(), f.cb.data(), f.chromaStride(), f.chromaWidth(), f.chromaHeight()},
            {f.cr.data(), f.chromaStride(), f.cr.data(), f.chromaStride(), f.chromaWidth(), f.chromaHeight()}};
}

BlockGains gainsForFrame(int n) {
    BlockGains gains;
    for (int i = 0; i < 64; ++i) gains[std::size_t(i)] = 0.25f + float((i * 7 + n * 13) % 40) / 8.0f;
    return gains;
}

TEST(EnhanceWorkers, ThreadedFramesAreBitIdenticalToOneThread) {
    const std::pair<int, int> sizes[] = {{1920, 1080}, {722, 578}, {9, 3}};
    for (const int threads : {2, 3, 8}) {
        EnhanceWorkers workers(threads);
        ASSERT_EQ(workers.threads(), threads);
        for (const auto& [width, height] : sizes)
            for (int n = 0; n < 5; ++n) {
                SCOPED_TRACE(testing::Message() << threads << " threads, " << width << "x" << height << ", frame " << n);
                const FoldedGains gains(gainsForFrame(n));
                Frame expected = noisyFrame(width, height, unsigned(n + 1));
                Frame threaded = expected;
                for (const PlaneJob& p : inPlace(expected))
                    enhancePlane(p.src, p.srcStride, p.dst, p.dstStride, p.width, p.height, gains);
                workers.enhance(inPlace(threaded), gains);
                // The padding past each row's end is compared too: nothing is written there.
                ASSERT_EQ(threaded.y, expected.y);
                ASSERT_EQ(threaded.cb, expected.cb);
                ASSERT_EQ(threaded.cr, expected.cr);
            }
    }
}

TEST(EnhanceWorkers, IntoOtherPlanesLeavesTheSourceAlone) {
    EnhanceWorkers workers(2);
    const Frame source = noisyFrame(722, 578, 7);
    Frame expected = source, threaded = source;
    const FoldedGains gains(gainsForFrame(3));
    const std::vector<PlaneJob> one = {{source.y.data(), source.stride, expected.y.data(), expected.stride, 722, 578}};
    const std::vector<PlaneJob> many = {{source.y.data(), source.stride, threaded.y.data(), threaded.stride, 722, 578}};
    EnhanceWorkers(1).enhance(one, gains);
    workers.enhance(many, gains);
    EXPECT_EQ(threaded.y, expected.y);
    EXPECT_NE(threaded.y, source.y);
    EXPECT_EQ(source.y, noisyFrame(722, 578, 7).y);
}

}  // namespace
}  // namespace kova
