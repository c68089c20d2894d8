// The tool's end of the video player link: one TCP connection to the player's text port on this
// machine (PlayerCommands.h), written in whole command lines and read for the player's answers. The
// first attempt, when the panel is built, waits a few seconds at most; a link that is down (never
// made, or lost) is tried again at most once a second without waiting, whenever the window looks at
// it (service, time as a parameter). Every change of the link is handed back as a line to say.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/experiment/PlayerAnswers.h"
#include "core/experiment/TrialFlow.h"
#include "core/platform/LoopbackLink.h"

namespace kova {

class PlayerConnection : public PlayerLink {
public:
    explicit PlayerConnection(unsigned short port);

    // The first attempt, waiting at most waitMs for its outcome; true when connected.
    bool connectNow(int waitMs, int64_t nowMs);
    bool connected() const { return watch_.up; }
    // What the link came to, for the run record: "connected", or why the player is not reached.
    const std::string& connectionAnswer() const { return answer_; }

    struct Said {
        std::string line;  // with its line end
        bool problem = false;
    };
    struct Heard {
        std::vector<Said> said;             // the link's changes since the last look
        std::vector<std::string> answers;   // the player's whole lines that arrived
        // Why the link was found lost by this look (a line that failed to go says it itself).
        std::vector<std::string> losses;
    };
    // Looks at the link without waiting: an attempt made when one is due, its outcome, the answers.
    Heard service(int64_t nowMs);

    // Writes exactly the line's bytes (no terminating zero), whole or not at all: a line for a link
    // that is down is not sent (PlayerLinkError::notConnected).
    std::error_code sendCommand(std::string_view line) override;
    bool linkUp() const override { return watch_.up; }

private:
    void lost(const std::error_code& why, bool foundBySend);

    LoopbackLink link_;
    LinkWatch watch_;
    int64_t lastLookMs_ = 0;
    std::string pending_;  // the start of an answer, waiting for its line end
    std::vector<Said> said_;
    std::vector<std::string> losses_;
    std::string answer_;
};

}  // namespace kova
