// The remote-control client: one connection attempt to the server on this machine, then every
// notification of incoming data is one read of at most 40 bytes, i.e. one message.
#include <sys/ioctl.h>

#include <string_view>

#include <wx/utils.h>

#include "ui/window/ControlFrame.h"
#include "core/commands/RemoteMessage.h"

namespace kova {

namespace {
// A server whose connection queue is full answers nothing; the system would retry for minutes.
constexpr long kConnectWaitSeconds = 2;
}  // namespace

// One attempt, waiting for its outcome at most kConnectWaitSeconds: the window appears only after
// it. Nothing retries.
void ControlFrame::connectRemoteControl() {
    remoteClient = new wxSocketClient(wxSOCKET_NONE);
    wxIPV4address address;
    address.Hostname("localhost");
    address.Service(kRemoteControlPort);
    bool connected = remoteClient->Connect(address, false);
    if (!connected) connected = remoteClient->WaitOnConnect(kConnectWaitSeconds, 0) && remoteClient->IsConnected();
    // An attempt still pending is dropped, so that it cannot complete later.
    if (!connected) remoteClient->Close();
    if (state.loggingEnabled) {
        // No line end: the next log text continues on the same line.
        if (connected)
            state.runLog.print("Successfully connected to Remote Control Server");
        else
            state.runLog.print("Could not connect to Remote Control Server");
    }
    remoteClient->SetEventHandler(*this, FrameId::remoteSocket);
    remoteClient->SetNotify(wxSOCKET_INPUT_FLAG);
    remoteClient->Notify(true);
}

void ControlFrame::onRemoteMessage(wxSocketEvent&) {
    if (!remoteClient) return;
    char bytes[kRemoteReadSize];
    remoteClient->Read(bytes, sizeof bytes);
    const std::size_t count = remoteClient->LastCount();

    switch (parseRemoteMessage(std::string_view(bytes, count))) {
        case RemoteAction::stepUp:
            stepLevel(FrameId::coarseLevel, StepDirection::up);
            wxBell();
            break;
        case RemoteAction::stepDown:
            stepLevel(FrameId::coarseLevel, StepDirection::down);
            wxBell();
            break;
        case RemoteAction::none: break;
    }

    // Bytes beyond a full read are the next message. The toolkit does not promise another input
    // notification for data that was already waiting when this read was made, so ask for one
    // ourselves; a notification that finds nothing left reads nothing and does nothing.
    int waiting = 0;
    if (count == sizeof bytes && ::ioctl(remoteClient->GetSocket(), FIONREAD, &waiting) == 0 && waiting > 0) {
        CallAfter([this] {
            wxSocketEvent next(FrameId::remoteSocket);
            onRemoteMessage(next);
        });
    }
}

}  // namespace kova
