// The remote-control client: the core's RemoteControlLink, its socket watched by the event loop (for
// input, or for the outcome of an attempt made without waiting) and looked at again with the
// displays, twice a second, which is when a link that is down is tried again. One connection attempt
// at start-up (its outcome in the run log); the link's loss and its return are said on the status
// line (or the experiment panel's status view) and standard error, never in the run log.
#include <wx/utils.h>

#include "ui/window/ControlFrame.h"
#include "core/platform/Clock.h"

namespace kova {

namespace {
// A server whose connection queue is full answers nothing; the system would retry for minutes.
constexpr int kConnectWaitMs = 2000;
}  // namespace

// The first attempt waits for its outcome at most kConnectWaitMs: the window appears only after it.
void ControlFrame::connectRemoteControl() {
    const bool connected = remote_.connectNow(kConnectWaitMs, monotonicMilliseconds());
    if (state_.loggingEnabled) {
        // No line end: the next log text continues on the same line.
        if (connected)
            outputs_.runLog.print("Successfully connected to Remote Control Server");
        else
            outputs_.runLog.print("Could not connect to Remote Control Server");
    }
    watchRemoteSocket();
}

void ControlFrame::serviceRemoteLink() {
    const RemoteControlLink::Heard heard = remote_.service(monotonicMilliseconds());
    watchRemoteSocket();
    for (const RemoteAction action : heard.actions) {
        switch (action) {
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
    }
    if (heard.notice.empty()) return;
    remoteNotice_ = heard.notice;
    sayWatchLine(remoteNotice_, heard.problem);
}

void ControlFrame::watchRemoteSocket() {
    const int fd = remote_.descriptor();
    const bool connecting = remote_.connecting();
    if (remoteSource_ && fd == remoteSourceFd_ && connecting == remoteSourceConnecting_) return;
    // The old watch goes first: it must not outlive its socket.
    remoteSource_.reset();
    remoteSourceFd_ = fd;
    remoteSourceConnecting_ = connecting;
    if (fd < 0) return;
    const int flags = (connecting ? wxEVENT_SOURCE_OUTPUT : wxEVENT_SOURCE_INPUT) | wxEVENT_SOURCE_EXCEPTION;
    remoteSource_.reset(wxEventLoopBase::AddSourceForFD(fd, &remoteSocketHandler_, flags));
}

}  // namespace kova
