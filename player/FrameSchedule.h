// When each frame of the clip playing is decoded, made ready and handed over, and when one is
// dropped: the clip's time is anchored to the clock where playback starts, a frame is made ready a
// lead ahead of its time (twice the longest of the last preparations, at most half a frame) and
// handed to the sink shortly before it (the sink's own hand-over time, at most a quarter frame); a
// frame late by a whole frame is dropped. Time is a parameter, and the preparations' durations are
// told to it, so that it is tested with a clock of the test's own and no clip.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <optional>

namespace kova::player {

// CLOCK_MONOTONIC, the clock of the frame and timing logs.
using Clock = std::chrono::steady_clock;

class FrameSchedule {
public:
    // Playback starts (or resumes, or starts again after a seek or at the clip's start) at `now`
    // with the clip at `seconds`: the first frame a frame period later, so that it is prepared and
    // handed over like every other one instead of being late by its own preparation.
    void startAt(double seconds, Clock::time_point now, double frameSeconds);
    // Where the clip is at `now` while it plays.
    double position(Clock::time_point now) const;
    // When the frame at clip time `seconds` is meant to be seen.
    Clock::time_point due(double seconds) const;

    // The frame at clip time `seconds` was shown or dropped; forgetHandedOn: none yet since the
    // last start (a new clip, a seek, the clip begun again).
    void handedOn(double seconds) { handedOnSeconds_ = seconds; }
    void forgetHandedOn() { handedOnSeconds_ = -1.0; }
    // A frame decoded only shortly before it is to be made ready (the exact route, so that it
    // carries the freshest weights): the next frame is expected a frame period after the last one
    // handed on, and decoded a lead before that; when that is later than now, that time.
    std::optional<Clock::time_point> decodeLater(Clock::time_point now, double frameSeconds) const;

    // What to do now with the frame at clip time `seconds` (prepared: made ready already).
    struct Step {
        enum Kind { drop, wait, prepare, show } kind;
        Clock::time_point at;  // wait: until when; prepare: when the frame is due
    };
    Step next(double seconds, bool prepared, bool everyFrame, Clock::time_point now, double frameSeconds,
              long long sinkHandOverNs) const;

    // How long the last preparation took (decoding, when it counts, included).
    void notePreparation(long long nanoseconds);
    // How long before its time a frame is prepared.
    Clock::duration lead(double frameSeconds) const;
    // How long before its time a frame is handed to the sink, so that it reaches the screen on time.
    static Clock::duration handOver(double frameSeconds, long long sinkHandOverNs);

private:
    // Position `anchorSeconds_` of the clip was (or is to be) shown at `anchorTime_`.
    double anchorSeconds_ = 0.0;
    Clock::time_point anchorTime_{};
    double handedOnSeconds_ = -1.0;  // the clip time of the last frame shown or dropped
    std::array<long long, 25> preparationNs_{};  // the last frames' preparation times
    std::size_t preparationSlot_ = 0;
};

}  // namespace kova::player
