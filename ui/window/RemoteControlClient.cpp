// The remote-control client: one connection attempt to the server on this machine at start-up (its
// outcome in the run log), then every notification of incoming data is one read of at most 40 bytes,
// i.e. one message. A link that is down (never made, or lost) is tried again in the background, at
// most once a second and without waiting; its loss and its return are said on the status line (or
// the experiment panel's status view) and standard error, never in the run log.
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <string_view>

#include <wx/utils.h>

#include "ui/window/ControlFrame.h"
#include "core/commands/RemoteMessage.h"
#include "core/platform/LoopbackLink.h"
#include "core/publish/DisplayReport.h"

namespace kova {

namespace {
// A server whose connection queue is full answers nothing; the system would retry for minutes.
constexpr long kConnectWaitSeconds = 2;

// The loopback host name is resolved once, at start-up: an attempt once a second must cost next to
// nothing, and a resolver that has no /etc/hosts to read asks the network for it every time.
wxIPV4address resolveRemoteAddress() {
    wxIPV4address address;
    address.Hostname("localhost");
    address.Service(kRemoteControlPort);
    return address;
}

constexpr const char* kRemoteLostLine = "Lost the connection to the remote control server; trying again every second";
constexpr const char* kRemoteBackLine = "Connected to the remote control server again";
constexpr const char* kRemoteMadeLine = "Connected to the remote control server";

}  // namespace

void ControlFrame::makeRemoteSocket() {
    if (remoteClient) {
        remoteClient->Notify(false);
        remoteClient->Destroy();
    }
    remoteClient = new wxSocketClient(wxSOCKET_NONE);
    // Input, and the outcome of an attempt made without waiting, and the server's leaving.
    remoteClient->SetEventHandler(*this, FrameId::remoteSocket);
    remoteClient->SetNotify(wxSOCKET_INPUT_FLAG | wxSOCKET_CONNECTION_FLAG | wxSOCKET_LOST_FLAG);
    remoteClient->Notify(true);
    remoteLink_.attempted = true;
    remoteLink_.lastAttemptMs = monotonicMilliseconds();
}

void ControlFrame::remoteLost() {
    remoteClient->Close();
    remoteLink_.up = false;
    remoteLink_.lastAttemptMs = monotonicMilliseconds();
    remoteNotice_ = kRemoteLostLine;
    sayWatchLine(remoteNotice_, true);
}

void ControlFrame::retryRemoteIfDue(int64_t nowMs) {
    // The toolkit's own word of a lost connection is not waited for alone: a server gone is seen
    // here too, without reading its messages.
    if (remoteLink_.up && remoteClient && connectionEnded(static_cast<int>(remoteClient->GetSocket()))) {
        char waiting;
        if (::recv(static_cast<int>(remoteClient->GetSocket()), &waiting, 1, MSG_PEEK | MSG_DONTWAIT) <= 0) remoteLost();
    }
    if (!linkAttemptDue(remoteLink_, nowMs)) return;
    makeRemoteSocket();
    if (remoteClient->Connect(remoteAddress_, false)) {
        remoteLink_.up = true;
        remoteNotice_ = remoteLink_.everUp ? kRemoteBackLine : kRemoteMadeLine;
        remoteLink_.everUp = true;
        sayWatchLine(remoteNotice_, false);
    } else if (remoteClient->LastError() != wxSOCKET_WOULDBLOCK) {
        remoteClient->Close();
    }
}

// The first attempt waits for its outcome at most kConnectWaitSeconds: the window appears only
// after it.
void ControlFrame::connectRemoteControl() {
    remoteAddress_ = resolveRemoteAddress();
    makeRemoteSocket();
    bool connected = remoteClient->Connect(remoteAddress_, false);
    if (!connected) connected = remoteClient->WaitOnConnect(kConnectWaitSeconds, 0) && remoteClient->IsConnected();
    // An attempt still pending is dropped, so that it cannot complete later.
    if (!connected) remoteClient->Close();
    remoteLink_.up = remoteLink_.everUp = connected;
    if (state_.loggingEnabled) {
        // No line end: the next log text continues on the same line.
        if (connected)
            outputs_.runLog.print("Successfully connected to Remote Control Server");
        else
            outputs_.runLog.print("Could not connect to Remote Control Server");
    }
}

void ControlFrame::onRemoteMessage(wxSocketEvent& event) {
    if (!remoteClient) return;
    // The socket's own events say how the link stands; any other (a test's, or the one asked for
    // below) is an input notification.
    if (event.GetEventObject() == remoteClient) {
        if (event.GetSocketEvent() == wxSOCKET_CONNECTION) {
            if (!remoteLink_.up && remoteClient->IsConnected()) {
                remoteLink_.up = true;
                remoteNotice_ = remoteLink_.everUp ? kRemoteBackLine : kRemoteMadeLine;
                remoteLink_.everUp = true;
                sayWatchLine(remoteNotice_, false);
            }
            return;
        }
        if (event.GetSocketEvent() == wxSOCKET_LOST) {
            if (remoteLink_.up) remoteLost();
            else remoteClient->Close();
            return;
        }
    } else if (event.GetEventObject() != nullptr) {
        return;  // a socket given up before its event arrived
    }
    if (!remoteLink_.up) return;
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
