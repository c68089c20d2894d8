// The experiment against the real video player, VLC with its rc interface on the player's port. Run
// by tests/e2e/player_vlc_test.sh, which starts VLC beside the clips and sets KOVA_VLC_E2E=1, and by
// tests/e2e/player_standin_test.sh against the stand-in kova-player; skipped otherwise. What the player did is asked of the player itself over a second rc connection.

#include <cstdlib>
#include <sstream>
#include <string>

#include "ExperimentFixture.h"
#include "tests/support/LoopbackClient.h"

namespace kova::test {

namespace {

std::string between(const std::string& text, const std::string& before, const std::string& after) {
    const std::size_t from = text.find(before);
    if (from == std::string::npos) return {};
    const std::size_t start = from + before.size();
    const std::size_t end = text.find(after, start);
    return end == std::string::npos ? std::string() : text.substr(start, end - start);
}

// A console on the player's rc interface: the clip loaded, the position and the state, as the player
// itself tells them.
class PlayerConsole : public PromptConsole {
public:
    PlayerConsole() : PromptConsole(kPlayerPort, 3000) {}

    // The clip the player has loaded, as its status names it ("" when none).
    std::string input() { return between(ask("status"), "( new input: ", " )"); }

    // The playing position in whole seconds, -1 when the answer holds none.
    long position() {
        std::istringstream answer(ask("get_time"));
        std::string line;
        while (std::getline(answer, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) return std::stol(line);
        }
        return -1;
    }

    std::string state() { return between(ask("status"), "( state ", " )"); }
};

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

using VlcPlayerTest = ExperimentTest;

TEST_F(VlcPlayerTest, TrialsLoadPositionAndStopTheClips) {
    const char* enabled = std::getenv("KOVA_VLC_E2E");
    if (!enabled || std::string(enabled) != "1")
        GTEST_SKIP() << "needs VLC listening on port 4000: run tests/e2e/player_vlc_test.sh";

    ASSERT_EQ(statusText(), "Entered Experimental mode.\nConnected to VLC successfully\n");
    PlayerConsole console;
    ASSERT_TRUE(console.connected());
    enterSubject("E2E", "1");

    proceed();  // the training clip from its start
    EXPECT_TRUE(waitFor([&] { return endsWith(console.input(), "C:/video/10.VOB"); }))
        << "player has " << console.input();
    pumpEvents(1500);  // the subject watches for a while

    proceed();  // video 21 from second 319
    std::string input;
    long position = -1;
    EXPECT_TRUE(waitFor(
        [&] {
            input = console.input();
            position = console.position();
            return endsWith(input, "C:/video/21.VOB") && position >= 319;
        },
        15000))
        << "player has " << input << " at " << position << " s";
    EXPECT_LT(position, 340);
    EXPECT_EQ(console.state(), "playing");

    expireTrialTimer();  // the end of the plain trial: "stop"
    EXPECT_TRUE(waitFor([&] { return console.state() == "stopped"; })) << console.state();
    EXPECT_EQ(panel()->trialFlow->run().trialNumber, 2);
}

}  // namespace kova::test
