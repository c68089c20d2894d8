// The status line below the controls. It appears with the first thing to say (the client area keeps
// its size) and stays; a failed publication takes it over until a publication reaches the decoder
// again, after which the lasting notice about the section, if any, is shown again, or else the one
// about the "C:" folder. None of them goes to the run log, whose lines are fixed; standard error
// has them too.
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
    if (const std::string gone = otherEditorGoneLine(state); !gone.empty()) {
        std::fprintf(stderr, "%s\n", gone.c_str());
        setSectionNotice({});
    }
    const std::string line = reopenMovedSection(state);
    if (line.empty()) return;
    std::fprintf(stderr, "%s\n", line.c_str());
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

void ControlFrame::setFolderNotice(const std::string& notice) {
    folderNotice_ = notice;
    showStatusLine();
}

wxString ControlFrame::statusLineText() const {
    return GetStatusBar() ? GetStatusBar()->GetStatusText() : wxString();
}

void ControlFrame::showStatusLine() {
    const std::string& text = !publicationFailure_.empty() ? publicationFailure_
                              : !sectionNotice_.empty()    ? sectionNotice_
                                                           : folderNotice_;
    if (!GetStatusBar()) {
        if (text.empty()) return;
        CreateStatusBar(1);
        fitToWorkArea();  // the controls keep their room, the window grows by the line
    }
    SetStatusText(wxString::FromUTF8(text));
}

}  // namespace kova
