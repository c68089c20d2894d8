// The window's playback thread without a window: it serves the console while its owner lives, and
// its owner's end (or an earlier stop) wakes it from its wait and joins it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <system_error>

#include "player/ConsoleServer.h"
#include "player/PlaybackLoop.h"
#include "player/StandInPlayer.h"
#include "tests/support/LoopbackClient.h"

namespace kova::player {
namespace {

struct NoScreen : FrameSink {
    void show(const VideoFrame&, const FrameInfo&) override {}
    void stateChanged(const FrameInfo&) override {}
};

TEST(PlaybackThreadTest, ServesWhileItsOwnerLivesAndIsJoinedByItsEnd) {
    std::error_code error;
    const std::unique_ptr<ConsoleServer> server = ConsoleServer::listen(0, "", error);
    ASSERT_TRUE(server) << error.message();
    NoScreen screen;
    StandInPlayer player{WeightSource::forFiles("/nonexistent"), screen, false};
    for (const bool stoppedFirst : {false, true}) {
        // A thread still joinable at its end would end the whole test program.
        PlaybackThread playback(player, *server);
        test::PromptConsole console(server->port(), 20000);
        ASSERT_TRUE(console.connected());
        EXPECT_EQ(console.ask("is_playing"), "0\n> ");
        if (stoppedFirst) {
            playback.stop();
            playback.stop();  // nothing more
        }
    }
}

}  // namespace
}  // namespace kova::player
