// The tool's end of the video player link: one TCP connection to the player's text control port on
// this machine, opened once, over which command lines are written. The link is one-way: replies are
// never read. A link that breaks is noticed at the next command and not re-established.
#pragma once

#include <string>
#include <string_view>

#include <wx/socket.h>

#include "core/experiment/TrialFlow.h"

namespace kova {

class PlayerClient : public wxSocketClient, public PlayerLink {
public:
    PlayerClient();

    // One attempt to reach the player on this machine, waiting for the outcome at most a few
    // seconds (a player whose connection queue is full answers nothing); true if connected.
    bool connectToPlayer();
    // What that attempt came to, for the run record: "connected", or why the player was not reached.
    const std::string& connectionAnswer() const { return answer_; }

    // Writes exactly the line's bytes (no terminating zero). A line for a player that was never
    // connected is dropped; once the connection is lost, every line fails with why.
    std::error_code sendCommand(std::string_view line) override;
    bool linkUp() const override { return connected_ && !lost_; }

private:
    bool connected_ = false;
    std::error_code lost_;
    std::string answer_;
};

}  // namespace kova
