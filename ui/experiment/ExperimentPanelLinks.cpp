// The panel's links to what the subject sees: the player's answers read and the faults among them
// said in red (and kept for the run's record), the player link tried again while it is down, the
// lines of the window's watch over the displays, and the set-up check, kept true from the panel's
// start to its end.
#include <cstdio>

#include <wx/msgdlg.h>

#include "core/commands/Shortcuts.h"
#include "core/experiment/ExperimentLog.h"
#include "core/publish/DisplayReport.h"
#include "ui/experiment/ExperimentPanel.h"

namespace kova {

namespace {

const wxColour kProblemColour(190, 0, 0);
const wxColour kGoodColour(0, 120, 0);

void appendColoured(wxTextCtrl* view, const wxString& text, const wxColour& colour) {
    const wxTextAttr normal = view->GetDefaultStyle();
    view->SetDefaultStyle(wxTextAttr(colour));
    view->AppendText(text);
    view->SetDefaultStyle(normal.HasTextColour() ? normal : wxTextAttr(view->GetForegroundColour()));
}

std::string withLineEnd(std::string text) {
    if (text.empty() || text.back() != '\n') text += '\n';
    return text;
}

}  // namespace

void ExperimentPanel::appendProblem(const wxString& text) {
    if (displayGone_) return;
    appendColoured(statusView, text, kProblemColour);
    std::fprintf(stderr, "kova-matrix-editor: %s", withLineEnd(text.utf8_string()).c_str());
}

void ExperimentPanel::showWatchLine(const std::string& text, bool problem) {
    const wxString line = wxString::FromUTF8(withLineEnd(text));
    if (problem) {
        appendProblem(line);
        return;
    }
    appendStatus(line);
    std::fprintf(stderr, "kova-matrix-editor: %s", withLineEnd(text).c_str());
}

void ExperimentPanel::servicePlayer() {
    const PlayerConnection::Heard heard = playerClient->service(monotonicMilliseconds());
    for (const std::string& answer : heard.answers) hearPlayer(answer);
    for (const std::string& why : heard.losses) trialFlow->noteTrialFault("lost the connection to the player: " + why);
    for (const PlayerConnection::Said& said : heard.said) showWatchLine(said.line, said.problem);
}

void ExperimentPanel::hearPlayer(const std::string& line) {
    const std::optional<PlayerFault> fault = classifyPlayerAnswer(line);
    if (!fault) return;
    if (const std::optional<std::string> said = trialFlow->hearPlayerFault(*fault)) appendProblem(wxString::FromUTF8(*said));
}

void ExperimentPanel::onLinkTimer(wxTimerEvent&) {
    servicePlayer();
    // During the run too: a line left as it was at the first trial would no longer be true.
    checkSetup();
}

std::vector<CheckLine> ExperimentPanel::checkSetup() {
    SetupFacts facts;
    facts.playerConnected = playerClient->connected();
    facts.remoteConnected = controlFrame->remoteConnected();
    facts.displays = controlFrame->displayLines();
    facts.clipChecks = controlFrame->clipChecks();
    facts.subjectId = subjectIdField->GetValue().utf8_string();
    facts.subjectNo = subjectNoField->GetValue().utf8_string();
    facts.runStarted = runStarted();
    facts.runSequence = trialFlow->run().sequenceIndex + 1;
    facts.study = controlFrame->experimentValues().study.get();
    // The results file is made in the working folder (a Subject ID that names another folder is
    // refused on its own line): its room is told whatever the field holds.
    facts.freeBytes = freeBytesFor(resultsFile.isOpen() ? resultsFile.path() : std::string("."));
    const std::vector<CheckLine> lines = preRunCheck(facts);
    wxString shown;
    for (const CheckLine& line : lines) shown += (line.ok ? "[ok] " : "[!!] ") + wxString::FromUTF8(line.text) + "\n";
    // Drawn again only when a line changed, so that the view does not flicker every half second.
    if (shown != setupCheckView->GetValue().AfterFirst('\n')) {
        setupCheckView->Freeze();
        setupCheckView->Clear();
        setupCheckView->AppendText(wxString("Set-up check (") + kCheckSetupKeys + " checks again):\n");
        for (const CheckLine& line : lines)
            appendColoured(setupCheckView,
                           (line.ok ? "[ok] " : "[!!] ") + wxString::FromUTF8(line.text) + "\n",
                           line.ok ? kGoodColour : kProblemColour);
        setupCheckView->ShowPosition(0);
        setupCheckView->Thaw();
    }
    return lines;
}

void ExperimentPanel::checkSetupAgain() {
    const TrialFlow::ClipCheckAsked asked = trialFlow->askClipCheck();
    if (!asked.notAskedLine.empty()) appendStatus(wxString::FromUTF8(asked.notAskedLine));
    servicePlayer();
    checkSetup();
}

bool ExperimentPanel::askWithMessageBox(const std::string& question) {
    wxMessageDialog dialog(nullptr, wxString::FromUTF8(question), "Set-up check",
                           wxYES_NO | wxNO_DEFAULT | wxICON_WARNING | wxCENTRE);
    dialog.SetYesNoLabels("&Start anyway", "&Not yet");
    return dialog.ShowModal() == wxID_YES;
}

bool ExperimentPanel::startAnywayAsked() {
    if (startConfirmed_) return true;
    const std::string question = startAnywayQuestion(checkSetup());
    if (question.empty()) return true;
    startConfirmed_ = askStartAnyway(question);
    return startConfirmed_;
}

}  // namespace kova
