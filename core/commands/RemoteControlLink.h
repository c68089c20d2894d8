// The editor's end of the remote-control link: one TCP connection to the remote-control server on
// this machine. The first attempt, at start-up, waits a few seconds at most; a link that is down
// (never made, or lost) is tried again at most once a second without waiting, whenever the window
// looks at it (service, time as a parameter). What arrived is cut into messages of at most
// kRemoteReadSize bytes, as one read of each would take them; every change of the link is handed
// back as a line to say (never for the run log).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/commands/RemoteMessage.h"
#include "core/platform/LoopbackLink.h"

namespace kova {

inline constexpr const char* kRemoteLostLine = "Lost the connection to the remote control server; trying again every second";
inline constexpr const char* kRemoteBackLine = "Connected to the remote control server again";
inline constexpr const char* kRemoteMadeLine = "Connected to the remote control server";

class RemoteControlLink {
public:
    explicit RemoteControlLink(unsigned short port = kRemoteControlPort) : link_(port) {}

    // The first attempt, waiting at most waitMs for its outcome; true when connected.
    [[nodiscard]] bool connectNow(int waitMs, int64_t nowMs);
    [[nodiscard]] bool connected() const { return watch_.up; }

    // The socket an event loop may watch (-1: none), and whether it waits for an attempt's outcome
    // (the socket turns writable) rather than for input.
    int descriptor() const { return link_.descriptor(); }
    bool connecting() const { return link_.state() == LoopbackLink::State::connecting; }

    struct Heard {
        // What each message asks, in order (RemoteAction::none for those that ask nothing).
        std::vector<RemoteAction> actions;
        // The link's change seen by this look (empty: none), and whether it is a problem.
        std::string notice;
        bool problem = false;
    };
    // Looks at the link without waiting: an attempt made when one is due, its outcome, the messages
    // that arrived, the server's leaving (seen after the messages it sent before it left).
    Heard service(int64_t nowMs);

private:
    LoopbackLink link_;
    LinkWatch watch_;
};

}  // namespace kova
