#include "ui/experiment/PlayerClient.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

#include "core/experiment/PlayerCommands.h"
#include "core/publish/DisplayReport.h"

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

wxIPV4address playerAddress() {
    wxIPV4address address;
    address.Hostname(kPlayerHost);
    address.Service(kPlayerPort);
    return address;
}
}  // namespace

PlayerClient::~PlayerClient() {
    if (socket_) {
        socket_->Notify(false);
        socket_->Destroy();
    }
}

void PlayerClient::makeSocket() {
    if (socket_) {
        socket_->Notify(false);
        socket_->Destroy();
    }
    socket_ = new wxSocketClient(wxSOCKET_NONE);
    socket_->SetEventHandler(handler_, eventId_);
    socket_->SetNotify(wxSOCKET_INPUT_FLAG | wxSOCKET_CONNECTION_FLAG | wxSOCKET_LOST_FLAG);
    socket_->Notify(true);
    pending_.clear();
    link_.attempted = true;
    link_.lastAttemptMs = monotonicMilliseconds();
}

bool PlayerClient::connectToPlayer() {
    makeSocket();
    bool connected = socket_->Connect(playerAddress(), false);
    if (!connected) connected = socket_->WaitOnConnect(kConnectWaitSeconds, 0) && socket_->IsConnected();
    // An attempt still pending is dropped, so that it cannot complete later.
    if (!connected) socket_->Close();
    link_.up = link_.everUp = connected;
    return connected;
}

void PlayerClient::retryIfDue(int64_t nowMs) {
    if (!linkAttemptDue(link_, nowMs)) return;
    // An attempt still unanswered after a second is given up for a fresh one.
    makeSocket();
    connecting_ = false;
    if (socket_->Connect(playerAddress(), false)) {
        link_.up = true;
        linkLine_ = link_.everUp ? kPlayerBackLine : kPlayerConnectedLine;
        link_.everUp = true;
    } else if (socket_->LastError() == wxSOCKET_WOULDBLOCK) {
        connecting_ = true;  // its outcome comes as a connection or a lost event
    } else {
        socket_->Close();
    }
}

void PlayerClient::drop(const std::error_code& why) {
    if (socket_) socket_->Close();
    link_.up = false;
    link_.lastAttemptMs = monotonicMilliseconds();
    pending_.clear();
    linkLine_ = playerLostLine(why.message());
}

std::string PlayerClient::takeLinkLine() {
    std::string line;
    line.swap(linkLine_);
    return line;
}

PlayerClient::Heard PlayerClient::handleEvent(const wxSocketEvent& event) {
    Heard heard;
    // An event of a socket given up before it arrived says nothing of the present one.
    if (!socket_ || event.GetEventObject() != socket_) {
        heard.linkLine = takeLinkLine();
        return heard;
    }
    switch (event.GetSocketEvent()) {
        case wxSOCKET_CONNECTION:
            if (!link_.up && socket_->IsConnected()) {
                link_.up = true;
                linkLine_ = link_.everUp ? kPlayerBackLine : kPlayerConnectedLine;
                link_.everUp = true;
            }
            connecting_ = false;
            break;
        case wxSOCKET_LOST:
            if (connecting_) {
                connecting_ = false;  // nobody listens yet: tried again in a second, silently
                socket_->Close();
            } else if (link_.up) {
                const std::error_code ended = endedConnection(static_cast<int>(socket_->GetSocket()));
                drop(ended ? ended : std::error_code(PlayerLinkError::closedByPlayer));
            }
            break;
        case wxSOCKET_INPUT: {
            if (!link_.up) break;
            const int fd = static_cast<int>(socket_->GetSocket());
            char bytes[4096];
            for (;;) {
                const ssize_t got = ::recv(fd, bytes, sizeof bytes, MSG_DONTWAIT);
                if (got > 0) {
                    for (std::string& line : takePlayerLines(pending_, std::string_view(bytes, static_cast<std::size_t>(got))))
                        heard.answers.push_back(std::move(line));
                    continue;
                }
                if (got == 0) drop(PlayerLinkError::closedByPlayer);
                else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) drop({errno, std::generic_category()});
                break;
            }
            break;
        }
        default: break;
    }
    heard.linkLine = takeLinkLine();
    return heard;
}

// Written straight to the descriptor with MSG_NOSIGNAL, so that a player that has gone away makes
// the write fail with its reason instead of raising SIGPIPE. A line the socket takes only in part
// (a player that has stopped reading) ends the link: the player never runs a line without its end,
// and a link made again starts with nothing of it.
std::error_code PlayerClient::sendCommand(std::string_view line) {
    if (!link_.up || !socket_) return PlayerLinkError::notConnected;
    const int fd = static_cast<int>(socket_->GetSocket());
    if (const std::error_code lost = endedConnection(fd)) {
        drop(lost);
        return lost;
    }
    const ssize_t sent = ::send(fd, line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent == static_cast<ssize_t>(line.size())) return {};
    const std::error_code why = sent < 0 ? std::error_code(errno, std::generic_category())
                                         : std::error_code(PlayerLinkError::commandCutShort);
    drop(why);
    return why;
}

}  // namespace kova
