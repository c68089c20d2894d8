// The status line below the controls. It appears with the first thing to say (the client area keeps
// its size) and stays, and shows the most pressing thing there is to say (chooseStatusLine), in red
// when something is wrong. None of it goes to the run log, whose lines are fixed; standard error has
// it too (the watch's lines once, when they changed).
#include <cstdio>

#include <wx/statusbr.h>

#include "core/publish/DisplayReport.h"
#include "core/publish/Publisher.h"
#include "core/publish/SharedSection.h"
#include "core/publish/StatusLine.h"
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
    (void)outputs_.runLog.writePending();  // the log says a failure itself, once
    if (const std::string gone = otherEditorGoneLine(outputs_); !gone.empty()) {
        std::fprintf(stderr, "%s\n", gone.c_str());
        setSectionNotice({});
    }
    const std::string line = reopenMovedSection(outputs_);
    if (line.empty()) return;
    std::fprintf(stderr, "%s\n", line.c_str());
    setSectionNotice(line);
    publish();
}

void ControlFrame::publish() {
    const std::error_code error = publishWeights(state_, outputs_);
    if (!error) displayWatch_.published(outputs_.publishedDigest, monotonicMilliseconds());
    showPublicationOutcome(error);
}

void ControlFrame::showPublicationOutcome(const std::error_code& error) {
    const std::string failure = error ? publicationFailureLine(state_, error) : std::string();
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
    const StatusLine chosen = chooseStatusLine({publicationFailure_, displayWatch_.lines(), remote_.connected(),
                                                remoteNotice_, watchNotice_, sectionNotice_, folderNotice_});
    const std::string& text = chosen.text;
    const bool problem = chosen.problem;
    if (!GetStatusBar()) {
        if (text.empty()) return;
        CreateStatusBar(1);
        fitToWorkArea();  // the controls keep their room, the window grows by the line
    }
    GetStatusBar()->SetForegroundColour(problem ? wxColour(190, 0, 0) : wxNullColour);
    SetStatusText(wxString::FromUTF8(text));
}

}  // namespace kova
