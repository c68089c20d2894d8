#include "FrameSchedule.h"

#include <algorithm>

namespace kova::player {

namespace {

Clock::time_point after(Clock::time_point start, double seconds) {
    return start + std::chrono::round<Clock::duration>(std::chrono::duration<double>(seconds));
}

Clock::duration fraction(double frameSeconds, double part) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(frameSeconds * part));
}

}  // namespace

void FrameSchedule::startAt(double seconds, Clock::time_point now, double frameSeconds) {
    anchorSeconds_ = seconds;
    anchorTime_ = after(now, frameSeconds);
}

double FrameSchedule::position(Clock::time_point now) const {
    return anchorSeconds_ + std::max(0.0, std::chrono::duration<double>(now - anchorTime_).count());
}

Clock::time_point FrameSchedule::due(double seconds) const { return after(anchorTime_, seconds - anchorSeconds_); }

std::optional<Clock::time_point> FrameSchedule::decodeLater(Clock::time_point now, double frameSeconds) const {
    if (handedOnSeconds_ < 0.0) return std::nullopt;
    // A frame that comes later than a frame period after the last one is only decoded a little early.
    const Clock::time_point decodeAt = due(handedOnSeconds_ + frameSeconds) - lead(frameSeconds);
    if (now < decodeAt) return decodeAt;
    return std::nullopt;
}

FrameSchedule::Step FrameSchedule::next(double seconds, bool prepared, bool everyFrame, Clock::time_point now,
                                        double frameSeconds, long long sinkHandOverNs) const {
    const Clock::time_point dueAt = due(seconds);
    // Late by a whole frame or more: the next one is due already, so this one is not shown.
    if (!everyFrame && now >= after(dueAt, frameSeconds)) return {Step::drop, dueAt};
    // Made ready ahead, so that at its time the frame only has to be handed over.
    if (!prepared) {
        const Clock::time_point prepareAt = dueAt - lead(frameSeconds);
        if (now < prepareAt) return {Step::wait, prepareAt};
        return {Step::prepare, dueAt};
    }
    const Clock::time_point showAt = dueAt - handOver(frameSeconds, sinkHandOverNs);
    if (now < showAt) return {Step::wait, showAt};
    return {Step::show, dueAt};
}

void FrameSchedule::notePreparation(long long nanoseconds) {
    preparationNs_[preparationSlot_] = nanoseconds;
    preparationSlot_ = (preparationSlot_ + 1) % preparationNs_.size();
}

Clock::duration FrameSchedule::lead(double frameSeconds) const {
    // Twice the longest preparation of late, and a little more for waking up; at most half a
    // frame, so that the weights read for a frame are still those of its own time.
    const Clock::duration half = fraction(frameSeconds, 0.5);
    // Before the first preparation nothing tells how long one takes: the most.
    if (preparationSlot_ == 0 && preparationNs_[0] == 0) return half;
    const long long longest = *std::max_element(preparationNs_.begin(), preparationNs_.end());
    const auto wanted = std::chrono::nanoseconds(2 * longest) + std::chrono::milliseconds(2);
    return std::min<Clock::duration>(wanted, half);
}

Clock::duration FrameSchedule::handOver(double frameSeconds, long long sinkHandOverNs) {
    // At most a quarter frame early, whatever the sink says.
    return std::clamp<Clock::duration>(std::chrono::nanoseconds(sinkHandOverNs), Clock::duration::zero(),
                                       fraction(frameSeconds, 0.25));
}

}  // namespace kova::player
