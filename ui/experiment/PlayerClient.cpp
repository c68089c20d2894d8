#include "ui/experiment/PlayerClient.h"

#include "core/experiment/PlayerCommands.h"

namespace kova {

PlayerClient::PlayerClient() : wxSocketClient(wxSOCKET_NONE) {}

bool PlayerClient::connectToPlayer() {
    wxIPV4address address;
    address.Hostname(kPlayerHost);
    address.Service(kPlayerPort);
    return Connect(address, true);
}

// The toolkit sends with MSG_NOSIGNAL, so a player that has gone away makes the write fail instead
// of raising SIGPIPE; the failure is not reported, as with any other lost command.
void PlayerClient::sendCommand(std::string_view line) {
    if (!IsConnected()) return;
    Write(line.data(), static_cast<wxUint32>(line.size()));
}

}  // namespace kova
