// The player's schedule with a clock of the test's own and no clip: when a frame is made ready,
// handed over or dropped, how the lead follows the preparations, when the exact route decodes.
#include <gtest/gtest.h>

#include "player/FrameSchedule.h"

namespace kova::player {
namespace {

using std::chrono::milliseconds;
constexpr double kFrame = 0.04;  // 25 frames a second
const Clock::time_point t0 = Clock::time_point() + std::chrono::hours(1);

TEST(FrameScheduleTest, AFrameIsPreparedAheadHandedOverBeforeItsTimeAndDroppedAWholeFrameLate) {
    FrameSchedule schedule;
    schedule.startAt(2.0, t0, kFrame);  // the clip at 2 s: its first frame a frame period later
    EXPECT_EQ(schedule.due(2.0), t0 + milliseconds(40));
    EXPECT_EQ(schedule.due(2.08), t0 + milliseconds(120));
    struct Case {
        const char* what;
        double seconds;
        bool prepared;
        bool everyFrame;
        Clock::time_point now;
        long long handOverNs;
        FrameSchedule::Step::Kind kind;
        Clock::time_point at;
    };
    using enum FrameSchedule::Step::Kind;
    const long long ms5 = 5'000'000;
    const Case cases[] = {
        // No preparation yet: the lead is half a frame.
        {"too early to prepare", 2.0, false, false, t0, ms5, wait, t0 + milliseconds(20)},
        {"prepared half a frame ahead", 2.0, false, false, t0 + milliseconds(20), ms5, prepare, t0 + milliseconds(40)},
        {"handed over as early as the sink asks", 2.0, true, false, t0 + milliseconds(20), ms5, wait,
         t0 + milliseconds(35)},
        {"at most a quarter frame early", 2.0, true, false, t0 + milliseconds(20), 30 * ms5, wait,
         t0 + milliseconds(30)},
        {"never after its time", 2.0, true, false, t0 + milliseconds(20), -ms5, wait, t0 + milliseconds(40)},
        {"shown at its hand-over", 2.0, true, false, t0 + milliseconds(35), ms5, show, t0 + milliseconds(40)},
        {"shown late by less than a frame", 2.0, true, false, t0 + milliseconds(79), ms5, show, t0 + milliseconds(40)},
        {"late by a whole frame: dropped", 2.0, true, false, t0 + milliseconds(80), ms5, drop, t0 + milliseconds(40)},
        {"unless every frame is shown", 2.0, false, true, t0 + milliseconds(500), ms5, prepare, t0 + milliseconds(40)},
    };
    for (const Case& c : cases) {
        const FrameSchedule::Step step = schedule.next(c.seconds, c.prepared, c.everyFrame, c.now, kFrame, c.handOverNs);
        EXPECT_EQ(step.kind, c.kind) << c.what;
        EXPECT_EQ(step.at, c.at) << c.what;
    }
}

TEST(FrameScheduleTest, TheLeadIsTwiceTheLongestOfTheLastPreparationsAtMostHalfAFrame) {
    FrameSchedule schedule;
    EXPECT_EQ(schedule.lead(kFrame), milliseconds(20));  // nothing known yet: the most
    schedule.notePreparation(3'000'000);
    EXPECT_EQ(schedule.lead(kFrame), milliseconds(8));  // 2 x 3 ms, and 2 ms for waking up
    schedule.notePreparation(15'000'000);
    EXPECT_EQ(schedule.lead(kFrame), milliseconds(20));
    for (int i = 0; i < 24; ++i) schedule.notePreparation(1'000'000);
    EXPECT_EQ(schedule.lead(kFrame), milliseconds(20));  // the long one is among the last 25
    schedule.notePreparation(1'000'000);
    EXPECT_EQ(schedule.lead(kFrame), milliseconds(4));  // and now it is not
}

TEST(FrameScheduleTest, TheNextFrameIsDecodedALeadBeforeItIsExpected) {
    FrameSchedule schedule;
    schedule.startAt(0.0, t0, kFrame);
    EXPECT_EQ(schedule.decodeLater(t0, kFrame), std::nullopt);  // nothing handed on yet: at once
    schedule.handedOn(0.0);  // shown at t0 + 40 ms; the next is expected at t0 + 80 ms
    EXPECT_EQ(schedule.decodeLater(t0 + milliseconds(45), kFrame), t0 + milliseconds(60));
    EXPECT_EQ(schedule.decodeLater(t0 + milliseconds(60), kFrame), std::nullopt);
    schedule.forgetHandedOn();
    EXPECT_EQ(schedule.decodeLater(t0 + milliseconds(45), kFrame), std::nullopt);
}

TEST(FrameScheduleTest, ThePositionRunsFromWherePlaybackStarted) {
    FrameSchedule schedule;
    schedule.startAt(1.5, t0, kFrame);
    EXPECT_DOUBLE_EQ(schedule.position(t0), 1.5);  // before its first frame, where it starts
    EXPECT_DOUBLE_EQ(schedule.position(t0 + milliseconds(40)), 1.5);
    EXPECT_DOUBLE_EQ(schedule.position(t0 + milliseconds(1040)), 2.5);
}

}  // namespace
}  // namespace kova::player
