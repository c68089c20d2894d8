// The tool's end of the video player link: one TCP connection to the player's text control port on
// this machine, over which command lines are written whole and the player's answers are read. The
// first attempt, when the panel is built, waits a few seconds at most; a link that is down is tried
// again in the background (retryIfDue, at most once a second, never waiting), and every change of
// the link is handed to the panel as a line to show.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <wx/socket.h>

#include "core/experiment/PlayerAnswers.h"
#include "core/experiment/TrialFlow.h"

namespace kova {

class PlayerClient : public PlayerLink {
public:
    // Socket events (answers, a connection made or lost) go to handler under the id eventId.
    PlayerClient(wxEvtHandler& handler, int eventId) : handler_(handler), eventId_(eventId) {}
    ~PlayerClient();
    PlayerClient(const PlayerClient&) = delete;
    PlayerClient& operator=(const PlayerClient&) = delete;

    // One attempt to reach the player on this machine, waiting for the outcome at most a few
    // seconds (a player whose connection queue is full answers nothing); true if connected.
    bool connectToPlayer();
    bool connected() const { return link_.up; }

    // The background attempt when one is due: started without waiting; its outcome comes as a
    // socket event (handleEvent).
    void retryIfDue(int64_t nowMs);

    // A socket event for eventId: what it means for the link (a line to say, empty for none), and
    // the player's answers that arrived, as whole lines.
    struct Heard {
        std::string linkLine;
        std::vector<std::string> answers;
    };
    Heard handleEvent(const wxSocketEvent& event);

    // Writes exactly the line's bytes (no terminating zero), all or none: a line for a link that is
    // down is not sent. A link found lost here is said by the next handleEvent (takeLinkLine).
    std::error_code sendCommand(std::string_view line) override;
    // A change of the link noticed while sending, said once.
    std::string takeLinkLine();

private:
    void makeSocket();
    void drop(const std::error_code& why);

    wxEvtHandler& handler_;
    int eventId_;
    wxSocketClient* socket_ = nullptr;  // released with Destroy(), as sockets require
    LinkWatch link_;
    bool connecting_ = false;
    std::string pending_;  // an answer's start, waiting for its line end
    std::string linkLine_;
};

}  // namespace kova
