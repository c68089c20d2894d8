// The stand-in's playback driven by a made-up clock: which frames are shown and which dropped, where
// the commands put the clip, what the console answers; and the two pure helpers of the window.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "player/FrameOutput.h"
#include "player/StandInPlayer.h"
#include "core/state/DefaultPattern.h"
#include "core/state/EnhancementState.h"
#include "core/publish/Weights.h"

namespace kova::player {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

struct RecordingSink : FrameSink {
    std::vector<double> prepared;
    std::vector<double> shown;
    void prepare(const VideoFrame& frame, const FrameInfo&) override { prepared.push_back(frame.seconds); }
    std::vector<PlayState> states;
    long dropped = 0;
    void show(const VideoFrame& frame, const FrameInfo& info) override {
        shown.push_back(frame.seconds);
        dropped = info.dropped;
    }
    void stateChanged(const FrameInfo& info) override {
        states.push_back(info.state);
        stateNames.push_back(info.stateName());
    }
    std::vector<std::string> stateNames;
};

class ScheduleTest : public testing::Test {
protected:
    void SetUp() override {
        if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) GTEST_SKIP() << "needs the ffmpeg tool";
        std::string pattern = (fs::temp_directory_path() / "kova_schedule_XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        work_ = pattern;
        clip_ = (work_ / "clip.mpg").string();
        const std::string command = "ffmpeg -nostdin -loglevel error -f lavfi -i testsrc=duration=3:size=64x48:rate=25 "
                                    "-c:v mpeg2video -g 12 -bf 2 -f vob -y '" + clip_ + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    void TearDown() override {
        if (!work_.empty()) fs::remove_all(work_);
    }

    fs::path work_;
    std::string clip_;
    RecordingSink sink;
    StandInPlayer player{WeightSource::forFiles("/nonexistent"), sink, false};
    const Clock::time_point t0{};
};

TEST_F(ScheduleTest, FramesAreShownWhenDueAndDroppedWhenAWholeFrameLate) {
    EXPECT_EQ(player.handleLine("add " + clip_, t0), "");
    // Frame 0 is due a frame period after the start (40 ms), frame k 40 ms after frame k - 1. Each
    // is prepared ahead of its time and handed over at it, the first one too.
    const Clock::time_point prepare0 = player.advance(t0);
    EXPECT_TRUE(sink.prepared.empty());
    EXPECT_GE(prepare0, t0 + milliseconds(20));
    EXPECT_LT(prepare0, t0 + milliseconds(40));
    EXPECT_EQ(player.advance(prepare0), t0 + milliseconds(40));
    EXPECT_EQ(sink.prepared, std::vector<double>{0.0});
    EXPECT_TRUE(sink.shown.empty());
    const Clock::time_point prepare1 = player.advance(t0 + milliseconds(40));
    EXPECT_EQ(sink.shown, std::vector<double>{0.0});
    EXPECT_GT(prepare1, t0 + milliseconds(40));
    EXPECT_LT(prepare1, t0 + milliseconds(80));
    EXPECT_EQ(player.advance(prepare1), t0 + milliseconds(80));
    EXPECT_EQ(sink.prepared, (std::vector<double>{0.0, 0.04}));
    EXPECT_EQ(sink.shown, std::vector<double>{0.0});
    // At 250 ms frames 1..4 (due 80..200 ms) are a whole frame late or more; frame 5 (due 240 ms)
    // is less than a frame late.
    player.advance(t0 + milliseconds(250));
    ASSERT_EQ(sink.shown.size(), 2u);
    EXPECT_NEAR(sink.shown[1], 0.2, 1e-9);
    // Frame 1 was prepared, then dropped; the dropped ones after it were never prepared.
    ASSERT_EQ(sink.prepared.size(), 3u);
    EXPECT_NEAR(sink.prepared[2], 0.2, 1e-9);
    EXPECT_EQ(player.dropped(), 4);
    EXPECT_EQ(sink.dropped, 4);
    // Frame 6 (due 280 ms), 35 ms late: shown, not dropped.
    player.advance(t0 + milliseconds(315));
    EXPECT_NEAR(sink.shown.back(), 0.24, 1e-9);
    EXPECT_EQ(player.dropped(), 4);
}

// A player that dumps frames for comparison shows every one of them however late it runs: at
// 250 ms frames 1 to 4 are a whole frame late or more, and are shown in order all the same.
TEST_F(ScheduleTest, EveryFrameIsShownWhenAskedHoweverLate) {
    player.showEveryFrame(true);
    EXPECT_EQ(player.handleLine("add " + clip_, t0), "");
    for (int ms = 0; ms <= 250; ms += 250)
        for (int i = 0; i < 20; ++i) player.advance(t0 + milliseconds(ms));
    ASSERT_GE(sink.shown.size(), 6u);
    for (std::size_t k = 0; k < 6; ++k) EXPECT_NEAR(sink.shown[k], 0.04 * double(k), 1e-9) << k;
    EXPECT_EQ(player.dropped(), 0);
    EXPECT_EQ(sink.dropped, 0);
}

TEST_F(ScheduleTest, PauseSeekAndPlayPositionTheClip) {
    player.handleLine("add " + clip_, t0);
    player.advance(t0);
    EXPECT_EQ(player.handleLine("pause", t0 + milliseconds(350)), "");
    EXPECT_EQ(player.state(), PlayState::paused);
    EXPECT_EQ(player.handleLine("seek 0002", t0 + milliseconds(350)), "");
    // A paused player shows the frame it was positioned on, once.
    EXPECT_EQ(player.advance(t0 + milliseconds(350)), Clock::time_point::max());
    EXPECT_NEAR(sink.shown.back(), 2.0, 1e-9);
    EXPECT_EQ(player.handleLine("get_time", t0 + milliseconds(5000)), "2\n");
    EXPECT_EQ(player.handleLine("play", t0 + milliseconds(5000)), "");
    // Frame 2.4 s is due 40 ms + 0.4 s after the play: shown 10 ms late. The clock does not go
    // back before the seek while the first frame waits for its time.
    EXPECT_EQ(player.handleLine("get_time", t0 + milliseconds(5000 + 10)), "2\n");
    player.advance(t0 + milliseconds(5000 + 450));
    EXPECT_NEAR(sink.shown.back(), 2.4, 1e-9);
    EXPECT_EQ(player.handleLine("get_time", t0 + milliseconds(5000 + 450)), "2\n");
    EXPECT_EQ(player.handleLine("status", t0), "( new input: " + clip_ + " )\n( audio volume: 256 )\n( state playing )\n");
    // The end of the clip stops the player, as the real one does without --loop.
    EXPECT_EQ(player.advance(t0 + milliseconds(60000)), Clock::time_point::max());
    EXPECT_EQ(player.state(), PlayState::stopped);
    EXPECT_EQ(player.handleLine("get_time", t0 + milliseconds(60000)), "0\n");
    EXPECT_EQ(player.handleLine("stop", t0), "");
    EXPECT_EQ(player.handleLine("seek 1", t0), "");  // nothing to position while stopped
    EXPECT_EQ(player.advance(t0 + milliseconds(60100)), Clock::time_point::max());
}

// The window's status line says "stopped at end" after a seek past the end and after the last
// frame, and plain "stopped" after a stop; playing again starts the clip afresh.
TEST_F(ScheduleTest, TheEndIsToldApartFromAStop) {
    player.handleLine("add " + clip_, t0);
    player.advance(t0);
    const std::string answer = player.handleLine("seek 99", t0 + milliseconds(100));
    EXPECT_EQ(answer.rfind("seek 99 s is past the end of " + clip_ + " (", 0), 0u) << answer;
    EXPECT_EQ(player.state(), PlayState::stopped);
    EXPECT_EQ(sink.stateNames.back(), "stopped at end");
    ASSERT_EQ(player.takeNotices().size(), 1u);
    EXPECT_TRUE(player.takeNotices().empty());
    EXPECT_EQ(player.handleLine("play", t0 + milliseconds(200)), "");
    EXPECT_EQ(sink.stateNames.back(), "playing");
    player.advance(t0 + milliseconds(60000));
    EXPECT_EQ(sink.stateNames.back(), "stopped at end");
    const std::vector<std::string> notices = player.takeNotices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].rfind(clip_ + " stopped at end (", 0), 0u) << notices[0];
    player.handleLine("play", t0 + milliseconds(60000));
    player.handleLine("stop", t0 + milliseconds(60100));
    EXPECT_EQ(sink.stateNames.back(), "stopped");
}

TEST(RegionOutline, CornerAndRingRectangles) {
    const struct {
        int mode, splitY, splitX, ringWidth;
        Outline expected;
    } cases[] = {
        {4, 0, 0, 10, {10, 10, 700, 556}},      // the experiment's ring layout
        {2, 0, 100, 0, {0, 0, 100, 576}},       // the experiment's corner layout: bottom left, x 100
        {0, 12, 340, 0, {0, 0, 340, 12}},       // top left
        {1, 12, 340, 0, {340, 0, 380, 12}},     // top right
        {3, 12, 340, 0, {340, 12, 380, 564}},   // bottom right
        {4, 0, 0, 999, {288, 288, 144, 0}},     // a ring wider than the picture leaves nothing
        {0, -5, 2000, 0, {0, 0, 720, 0}},       // splits outside the picture are clamped to it
    };
    for (const auto& c : cases) {
        PublishedValues values;
        values.partialMode = c.mode;
        values.splitY = c.splitY;
        values.splitX = c.splitX;
        values.ringWidth = c.ringWidth;
        const Outline box = regionOutline(values, 720, 576);
        EXPECT_EQ((std::vector<int>{box.x, box.y, box.w, box.h}),
                  (std::vector<int>{c.expected.x, c.expected.y, c.expected.w, c.expected.h}))
            << "mode " << c.mode;
    }
}

TEST(LevelFromWeights, TheWeightOfTheCellsCodedL) {
    EnhancementState state;
    setStartupDefaults(state);
    applyDefaultPattern(state);
    for (double level : {4.0, 12.0, -3.0, 1.0, 0.0}) {
        state.levelL = level;
        const WeightTable weights = computeWeights(state);
        EXPECT_DOUBLE_EQ(levelFromWeights(weights.data()), std::abs(level)) << "L " << level;
    }
}

}  // namespace
}  // namespace kova::player
