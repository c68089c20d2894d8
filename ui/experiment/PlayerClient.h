// The tool's end of the video player link: one TCP connection to the player's text control port on
// this machine, opened once, over which command lines are written. The link is one-way: replies are
// never read.
#pragma once

#include <string_view>

#include <wx/socket.h>

namespace kova {

class PlayerClient : public wxSocketClient {
public:
    PlayerClient();

    // One attempt to reach the player on this machine, waiting for the outcome; true if connected.
    bool connectToPlayer();

    // Writes exactly the line's bytes (no terminating zero). The outcome is not looked at; a line
    // for a player that is not connected is dropped.
    void sendCommand(std::string_view line);
};

}  // namespace kova
