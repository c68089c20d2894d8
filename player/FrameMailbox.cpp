/*
 * Passes pictures between the playback thread and the window under one mutex, with conversion and
 * allocation done outside it. prepare() converts into the spare buffer and publishes the result,
 * show() marks the last prepared number as due, and the window collects them with takePrepared()
 * and take(). Buffers change hands by swapping. Each prepare() must come before its show(), which
 * identifies the picture only by the current count.
 */
#include "FrameMailbox.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/platform/Clock.h"

namespace kova::player {

Placement placePicture(int areaWidth, int areaHeight, bool fit, int width, int height, double sampleAspect) {
    const double aspect = sampleAspect > 0.0 ? sampleAspect : 1.0;
    const double shownWidth = fit ? width * aspect : width;
    double scale = 1.0;
    // The smaller ratio keeps both sides inside. 720x576 with aspect 16/15 is 768 wide; in
    // 1920x1080 the scale is min(2.5, 1.875), giving 1440x1080 at x 240, y 0.
    if (fit) scale = std::min(double(areaWidth) / shownWidth, double(areaHeight) / height);
    const int w = std::max(1, int(std::lround(shownWidth * scale)));
    const int h = std::max(1, int(std::lround(height * scale)));
    // A 1:1 picture larger than the area starts at 0 rather than at a negative offset, so its top
    // left corner stays in view.
    return {std::max(0, (areaWidth - w) / 2), std::max(0, (areaHeight - h) / 2), w, h};
}

void makeRoom(std::vector<uint32_t>& buffer, std::size_t pixels) {
    // assign() writes every pixel, where reserve() would leave the pages untouched. Capacity is
    // compared because a shorter vector may still have the room.
    if (buffer.capacity() < pixels) buffer.assign(pixels, 0);
}

void FrameMailbox::setArea(int width, int height, bool fit) {
    const std::size_t pixels = std::size_t(width) * height;
    bool grown;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        areaWidth_ = width;
        areaHeight_ = height;
        fit_ = fit;
        grown = pixels > roomFor_;
        // Only ever grows, so shrinking the window and enlarging it back allocates nothing.
        roomFor_ = std::max(roomFor_, pixels);
    }
    if (!grown) return;
    // Made ready outside the lock (the playback thread may be converting meanwhile); kept where
    // the buffer in place is still smaller.
    std::vector<uint32_t> spare, prepared;
    makeRoom(spare, pixels);
    makeRoom(prepared, pixels);
    // Declared after the two vectors, so the mutex is released before the buffers swapped out are
    // freed.
    std::lock_guard<std::mutex> lock(mutex_);
    if (spare_.capacity() < pixels) spare_.swap(spare);
    // A prepared picture not yet taken keeps its buffer, since the swap would replace its pixels
    // with zeros.
    if (!preparedFresh_ && prepared_.pixels.capacity() < pixels) prepared_.pixels.swap(prepared);
}

void FrameMailbox::prepare(const VideoFrame& frame, const FrameInfo& info) {
    Placement place;
    std::vector<uint32_t> converting;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        place = placePicture(areaWidth_, areaHeight_, fit_, frame.y.width, frame.y.height, info.sampleAspect);
        // Taking the spare out leaves this thread its sole owner, so the conversion can run
        // unlocked.
        converting.swap(spare_);
    }
    // Scaled by the converter (in the same pass as the colours), not by the window.
    if (const std::error_code error = frameToXrgb(frame, converting, place.width, place.height);
        error && !conversionFaultSaid_.exchange(true))
        std::fprintf(stderr, "kova-player: %s (%dx%d to %dx%d): the screen shows what the pixels held\n",
                     error.message().c_str(), frame.y.width, frame.y.height, place.width, place.height);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        prepared_.pixels.swap(converting);
        // converting now holds the previous prepared buffer, which becomes the next spare unless
        // setArea() has put a larger one there meanwhile.
        if (converting.capacity() > spare_.capacity()) spare_.swap(converting);
        prepared_.width = place.width;
        prepared_.height = place.height;
        prepared_.storedWidth = frame.y.width;
        prepared_.storedHeight = frame.y.height;
        prepared_.sampleAspect = info.sampleAspect;
        prepared_.number = ++preparedCount_;
        preparedFresh_ = true;
    }
    // Called after the lock is released: a callback that entered the mailbox would otherwise
    // deadlock on the non-recursive mutex.
    notify_();
}

long long FrameMailbox::handOverNs() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Sorted in a copy, because nth_element reorders and the ring must keep its age order. The
    // unfilled slots are zero, so the median, index 12 of 25, stays 0 until 13 hand-overs are
    // noted.
    std::array<long long, kHandOvers> sorted = handOverNs_;
    std::nth_element(sorted.begin(), sorted.begin() + kHandOvers / 2, sorted.end());
    return sorted[kHandOvers / 2];
}

void FrameMailbox::noteHandOver(long long ns) {
    std::lock_guard<std::mutex> lock(mutex_);
    handOverNs_[handOverSlot_] = ns;
    handOverSlot_ = (handOverSlot_ + 1) % kHandOvers;
}

void FrameMailbox::show(const VideoFrame&, const FrameInfo& info) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        shownAtNs_ = monotonicNanoseconds();
        // Still fresh means the window never took the frame before this one, which is now
        // replaced.
        if (fresh_) ++notPainted_;
        shownNumber_ = preparedCount_;
        info_ = info;
        fresh_ = true;
        changed_ = true;
        hasPicture_ = true;
    }
    notify_();
}

void FrameMailbox::stateChanged(const FrameInfo& info) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const FrameInfo frame = info_;
        info_ = info;
        // The larger count wins, so a state carrying an older figure cannot turn the dropped total
        // back.
        info_.dropped = std::max(frame.dropped, info.dropped);
        // While a clip is open, the time and picture type stay those of the last frame shown; a
        // stop takes the values it brings.
        if (info.state != PlayState::stopped) {
            info_.seconds = frame.seconds;
            info_.pictureType = frame.pictureType;
        }
        // A frame given but not yet taken keeps its own timing: the timing log writes it once
        // taken (a state has no intended time of its own).
        if (fresh_) {
            info_.frameIndex = frame.frameIndex;
            info_.intendedNs = frame.intendedNs;
            info_.enhanceNs = frame.enhanceNs;
        }
        // A stop takes the frame given off the screen with its clip: it is never painted, and it is
        // not a frame dropped either, whatever comes before the window takes it.
        if (info.state == PlayState::stopped) {
            hasPicture_ = false;
            fresh_ = false;
        }
        changed_ = true;
    }
    notify_();
}

bool FrameMailbox::takePrepared(Prepared& out) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!preparedFresh_) return false;
    // The window's previous buffer goes back in exchange, and the next prepare() recycles it as
    // the spare.
    std::swap(out, prepared_);
    preparedFresh_ = false;
    return true;
}

void FrameMailbox::countNotPainted() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++notPainted_;
}

FrameMailbox::Shown FrameMailbox::take() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Copied before the flags are cleared. notPainted_ is a running total that taking does not
    // reset.
    Shown shown{info_, shownNumber_, notPainted_, hasPicture_, fresh_ && hasPicture_, changed_, shownAtNs_};
    fresh_ = false;
    changed_ = false;
    return shown;
}

}  // namespace kova::player
