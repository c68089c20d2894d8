// Frames from the playback thread to the window. A frame comes twice: prepared ahead of its time
// (converted at the size it is drawn at there, into the pixels the screen takes), and shown at its
// time, when the window only has to copy it to the screen. The newest of each waits here for the
// window. The pixel buffers go round between the two threads and are never given back, so a
// playing clip allocates nothing.
//
// Nothing of the window is in here: the window says how to wake it (`notify`, called on the
// playback thread after every prepare, show and state change) and gives the area it draws in.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "FrameOutput.h"

namespace kova::player {

// Where a picture of width x height stored pixels goes in an area: fitted, the stored pixels
// stretched to the display aspect ratio and as large as the area allows; 1:1, as stored. Centred.
struct Placement {
    int x, y, width, height;
};
Placement placePicture(int areaWidth, int areaHeight, bool fit, int width, int height, double sampleAspect);

// A picture buffer that holds at least `pixels` pixels, its memory touched: a page's first use
// costs more than a frame's conversion, so it is paid when the window gets its size, not while a
// clip starts. The content is not kept.
void makeRoom(std::vector<uint32_t>& buffer, std::size_t pixels);

class FrameMailbox : public FrameSink {
public:
    explicit FrameMailbox(std::function<void()> notify) : notify_(std::move(notify)) {}

    // The panel's size and zoom: the frames are converted for the place they take there.
    void setArea(int width, int height, bool fit);

    void prepare(const VideoFrame& frame, const FrameInfo& info) override;

    long long preparationNs() const override { return windowPreparationNs_.load(); }
    void setWindowPreparationNs(long long ns) { windowPreparationNs_ = ns; }

    long long handOverNs() const override;
    // A frame given at show was handed to the screen after `ns`.
    void noteHandOver(long long ns);

    void show(const VideoFrame&, const FrameInfo& info) override;
    void stateChanged(const FrameInfo& info) override;

    struct Prepared {
        std::vector<uint32_t> pixels;  // width x height, as it is drawn (cairo's RGB24)
        int width = 0, height = 0;
        int storedWidth = 0, storedHeight = 0;
        double sampleAspect = 1.0;
        unsigned long number = 0;  // counts the frames prepared
    };
    // The newest prepared frame not taken before (its pixels swapped into `out`); false when none.
    bool takePrepared(Prepared& out);

    struct Shown {
        FrameInfo info;
        unsigned long number = 0;  // the prepared frame to show
        long notPainted = 0;
        bool hasPicture = false;
        bool fresh = false;    // a frame not taken before
        bool changed = false;  // a frame or a state not taken before
        long long shownAtNs = 0;  // when the player gave it
    };
    // The window could not paint the frame it took (a newer one was prepared before it was taken).
    void countNotPainted();
    // What to show now; a frame is fresh once only.
    Shown take();

private:
    // The median of the last hand-overs: one slow paint does not make the next frames early.
    static constexpr std::size_t kHandOvers = 25;

    std::function<void()> notify_;
    mutable std::mutex mutex_;
    std::array<long long, kHandOvers> handOverNs_{};
    std::size_t handOverSlot_ = 0;
    long long shownAtNs_ = 0;
    std::vector<uint32_t> spare_;  // the buffer the next frame is converted into
    std::size_t roomFor_ = 0;      // the largest area the buffers were made ready for
    int areaWidth_ = 1, areaHeight_ = 1;
    bool fit_ = true;
    Prepared prepared_;
    bool preparedFresh_ = false;
    unsigned long preparedCount_ = 0;
    unsigned long shownNumber_ = 0;
    FrameInfo info_;
    bool fresh_ = false;
    bool changed_ = false;
    bool hasPicture_ = false;
    long notPainted_ = 0;
    std::atomic<long long> windowPreparationNs_{0};
    std::atomic<bool> conversionFaultSaid_{false};  // a converter that fails is said once
};

}  // namespace kova::player
