#include "ui/experiment/PlayerClient.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "core/experiment/PlayerCommands.h"

namespace kova {

namespace {
// As for the remote control: the system would retry a connection nobody accepts for minutes.
constexpr long kConnectWaitSeconds = 2;

// Why a connection has ended, asked without reading what the player sent: its pending error, or
// the peer's end of the stream; no error while it is open.
std::error_code endedConnection(int fd) {
    pollfd watch{fd, POLLRDHUP, 0};
    if (::poll(&watch, 1, 0) <= 0 || !(watch.revents & (POLLRDHUP | POLLHUP | POLLERR))) return {};
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error != 0)
        return {error, std::generic_category()};
    return PlayerLinkError::closedByPlayer;
}
}  // namespace

PlayerClient::PlayerClient() : wxSocketClient(wxSOCKET_NONE) {}

bool PlayerClient::connectToPlayer() {
    wxIPV4address address;
    address.Hostname(kPlayerHost);
    address.Service(kPlayerPort);
    connected_ = Connect(address, false);
    bool answered = connected_;
    if (!connected_) {
        answered = WaitOnConnect(kConnectWaitSeconds, 0);
        connected_ = answered && IsConnected();
    }
    if (connected_) {
        answer_ = "connected";
        return true;
    }
    int error = 0;
    socklen_t length = sizeof error;
    if (answered) ::getsockopt(static_cast<int>(GetSocket()), SOL_SOCKET, SO_ERROR, &error, &length);
    answer_ = !answered ? "not reached: no answer within " + std::to_string(kConnectWaitSeconds) + " s"
              : error   ? "not reached: " + std::string(std::strerror(error))
                        : std::string("not reached: the connection was refused");
    // An attempt still pending is dropped, so that it cannot complete later.
    Close();
    return false;
}

// Written straight to the descriptor with MSG_NOSIGNAL, so that a player that has gone away makes
// the write fail with its reason instead of raising SIGPIPE.
std::error_code PlayerClient::sendCommand(std::string_view line) {
    if (!connected_ || lost_) return lost_;
    const int fd = static_cast<int>(GetSocket());
    lost_ = endedConnection(fd);
    if (lost_) return lost_;
    const ssize_t sent = ::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
    if (sent < 0) lost_ = {errno, std::generic_category()};
    else if (sent != static_cast<ssize_t>(line.size())) lost_ = PlayerLinkError::commandCutShort;
    return lost_;
}

}  // namespace kova
