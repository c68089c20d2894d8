// The status line below the controls. It appears with the first thing to say (the client area keeps
// its size) and stays; a failed publication takes it over until a publication reaches the decoder
// again, after which the lasting notice about the section, if any, is shown again.
#include <cstdio>

#include <wx/statusbr.h>

#include "core/publish/Publisher.h"
#include "core/publish/SharedSection.h"
#include "ui/window/ControlFrame.h"

namespace kova {

namespace {
constexpr int kWatchMs = 1000;
}  // namespace

void ControlFrame::startWatch() {
    watchTimer.SetOwner(this);
    Bind(wxEVT_TIMER, &ControlFrame::onWatchTimer, this, watchTimer.GetId());
    watchTimer.Start(kWatchMs);
}

void ControlFrame::onWatchTimer(wxTimerEvent&) {
    state.runLog.writePending();
    const std::string line = reopenMovedSection(state);
    if (line.empty()) return;
    std::fprintf(stderr, "%s\n", line.c_str());
    state.runLog.writeText(line + "\n");
    setSectionNotice(line);
    publish();
}

void ControlFrame::publish() { showPublicationOutcome(publishWeights(state)); }

void ControlFrame::showPublicationOutcome(const std::error_code& error) {
    const std::string failure = error ? publicationFailureLine(state, error) : std::string();
    if (failure == publicationFailure_) return;
    publicationFailure_ = failure;
    showStatusLine();
}

void ControlFrame::setSectionNotice(const std::string& notice) {
    sectionNotice_ = notice;
    showStatusLine();
}

wxString ControlFrame::statusLineText() const {
    return GetStatusBar() ? GetStatusBar()->GetStatusText() : wxString();
}

void ControlFrame::showStatusLine() {
    const std::string& text = publicationFailure_.empty() ? sectionNotice_ : publicationFailure_;
    if (!GetStatusBar()) {
        if (text.empty()) return;
        const wxSize client = GetClientSize();
        CreateStatusBar(1);
        SetClientSize(client);
    }
    SetStatusText(wxString::FromUTF8(text));
}

}  // namespace kova
