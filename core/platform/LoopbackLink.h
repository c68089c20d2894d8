// A TCP link to a peer on this machine (127.0.0.1, a fixed port) that never waits unless asked to:
// an attempt is started and its outcome seen by a later look, what the peer sends is taken as it
// comes, and a line is written whole or the link is closed, so that no part of a line ever reaches a
// link made again.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

#include "core/platform/UniqueHandles.h"

namespace kova {

class LoopbackLink {
public:
    explicit LoopbackLink(unsigned short port) : port_(port) {}

    enum class State { down, connecting, up };
    State state() const { return state_; }
    // The socket, for an event loop to watch (-1 when the link is down); reading and writing stay
    // with the link.
    int descriptor() const { return fd_.get(); }

    // Starts an attempt (a link still open is closed first), waiting at most waitMs for its outcome
    // (0: not at all). True when the link is up now.
    [[nodiscard]] bool connect(int waitMs);
    // Why the last attempt that was waited for failed (std::errc::timed_out: no answer in time).
    const std::error_code& lastFailure() const { return failure_; }

    // What a look found: the attempt made (cameUp), the link ended (wentDown, with why: the system's
    // reason, or none when the peer closed it), an attempt that failed (failed, with why).
    struct Look {
        bool cameUp = false;
        bool wentDown = false;
        bool failed = false;
        std::error_code why;
    };
    // Looks without waiting; bytes the peer sent are appended to received.
    Look look(std::string& received);

    // Writes line whole, after a look (what arrived waits for the next look; a link found ended is
    // closed and its Look kept for the next look). An error when the link is not up (then
    // std::errc::not_connected) or the line could not be written whole (the link is then closed).
    [[nodiscard]] std::error_code send(std::string_view line);

    void close();

private:
    unsigned short port_;
    UniqueFd fd_;
    State state_ = State::down;
    std::string held_;  // arrived during a send, handed out by the next look
    Look heldEnd_;      // an end found during a send
    std::error_code failure_;
};

// A link to a peer on this machine (the player, the remote-control server) that is tried again in
// the background while it is down: at most one attempt a second.
inline constexpr int64_t kLinkRetryMs = 1000;
struct LinkWatch {
    bool up = false;
    bool everUp = false;
    int64_t lastAttemptMs = 0;
    bool attempted = false;
};
[[nodiscard]] bool linkAttemptDue(const LinkWatch& watch, int64_t nowMs);

// Whether the peer of a connected socket has closed it, or the connection broke: seen without
// reading what may still wait in it.
[[nodiscard]] bool connectionEnded(int fd);

}  // namespace kova
