#include "ui/experiment/ExperimentPanel.h"

#include <cstdint>

#include <cstdio>

#include <wx/msgdlg.h>
#include <wx/utils.h>

#include "core/experiment/PlayerCommands.h"
#include "core/publish/DisplayReport.h"
#include "core/commands/Shortcuts.h"
#include "core/experiment/PreRunCheck.h"
#include "core/experiment/StudyFile.h"
#include "ui/experiment/TrialProgressView.h"
#include "core/publish/Publisher.h"

namespace kova {

// clang-format off
wxBEGIN_EVENT_TABLE(ExperimentPanel, wxPanel)
    EVT_BUTTON(ExperimentId::proceed, ExperimentPanel::onProceed)
    EVT_TIMER(ExperimentId::trialTimer, ExperimentPanel::onTrialTimer)
wxEND_EVENT_TABLE()
// clang-format on

namespace {

const wxSize kSubjectFieldSize(150, 22);

void showMessage(const char* text) { wxMessageBox(text, "Message", wxOK | wxCENTRE); }

// How often the player link is tried again while down, and the set-up check made again before the
// first trial.
constexpr int kLinkTimerMs = 250;
constexpr int kPlayerConnectWaitMs = 2000;

}  // namespace

ExperimentPanel::ExperimentPanel(ExperimentHost* parent)
    : wxPanel(parent->hostWindow(), wxID_ANY, wxPoint(10, 10), wxSize(650, 500), wxTAB_TRAVERSAL),
      controlFrame(parent),
      trialTimer(this, ExperimentId::trialTimer),
      resultsRetryTimer(this),
      linkTimer(this) {
    statusView = new wxTextCtrl(this, wxID_ANY, "Entered Experimental mode.\n", wxPoint(10, 10), wxSize(300, 200),
                                wxTE_MULTILINE | wxTE_READONLY);
    resultsView = new wxTextCtrl(this, ExperimentId::resultsView, kResultsViewHeading, wxPoint(330, 10),
                                 wxSize(300, 400), wxTE_MULTILINE | wxTE_READONLY);
    proceedButton = new wxButton(this, ExperimentId::proceed, "Proceed...", wxPoint(10, 430));
    subjectIdLabel = new wxStaticText(this, wxID_ANY, "Subject ID:", wxPoint(10, 225));
    // Wide and tall enough for what is typed (a default entry of the compact look cuts it off),
    // ending with the status view above them.
    subjectIdField = new wxTextCtrl(this, wxID_ANY, "", wxPoint(160, 220), kSubjectFieldSize);
    subjectNoLabel = new wxStaticText(this, wxID_ANY, "Subject No.:", wxPoint(10, 255));
    subjectNoField = new wxTextCtrl(this, wxID_ANY, "", wxPoint(160, 250), kSubjectFieldSize);
    progressView = new TrialProgressView(parent->hostWindow());
    proceedButton->SetToolTip(wxString("Start the next trial: ") + kProceedKeys +
                              " anywhere in the window; before the first trial also Enter in Subject ID or"
                              " Subject No.");
    // Below the subject fields, above "Proceed...": the lines of the set-up check (it scrolls).
    setupCheckView = new wxTextCtrl(this, wxID_ANY, "", wxPoint(10, 300), wxSize(300, 122),
                                    wxTE_MULTILINE | wxTE_READONLY | wxTE_RICH2);
    setupCheckView->SetToolTip(wxString("Set-up check, kept up to date during the run; ") + kCheckSetupKeys +
                               " checks again at any time");
    // Keyboard order: the views (the set-up check last), then Subject ID, Subject No., Proceed and on
    // to the level controls.
    setupCheckView->MoveAfterInTabOrder(resultsView);
    subjectIdField->MoveAfterInTabOrder(setupCheckView);
    subjectNoField->MoveAfterInTabOrder(subjectIdField);
    proceedButton->MoveAfterInTabOrder(subjectNoField);
    CallAfter([this] { subjectIdField->SetFocus(); });
    pendingRecordsLabel = new wxStaticText(this, wxID_ANY, "", wxPoint(10, 280));
    pendingRecordsLabel->SetForegroundColour(*wxRED);
    pendingRecordsLabel->Hide();
    Bind(wxEVT_TIMER, &ExperimentPanel::onResultsRetry, this, resultsRetryTimer.GetId());

    playerClient = std::make_unique<PlayerConnection>(kPlayerPort);
    // As for the remote control: the system would retry a connection nobody accepts for minutes.
    appendStatus(playerClient->connectNow(kPlayerConnectWaitMs, monotonicMilliseconds()) ? kPlayerConnectedLine
                                                                                        : kPlayerNotConnectedLine);
    Bind(wxEVT_TIMER, &ExperimentPanel::onLinkTimer, this, linkTimer.GetId());
    linkTimer.Start(kLinkTimerMs);

    TrialWindow& window = *this;
    trialFlow = std::make_unique<TrialFlow>(
        window, *playerClient, controlFrame->experimentValues(), controlFrame->enhancementState(),
        controlFrame->publicationOutputs(),
        [](int32_t ms) { wxMilliSleep(static_cast<unsigned long>(ms)); }, [this] { return trialClock(); },
        [this] { return wallClock(); });
    trialFlow->notePlayerAnswer(playerClient->connectionAnswer());
}

// Our choice: the player link is closed with the panel rather than left to the end of the process.
// A window destroyed without its close (a test, the toolkit's end) still saves what waits.
ExperimentPanel::~ExperimentPanel() {
    endRun(false);
    linkTimer.Stop();
    playerClient.reset();
}

void ExperimentPanel::appendStatus(const wxString& text) {
    if (!displayGone_) statusView->AppendText(text);
}

void ExperimentPanel::pressProceed() {
    wxCommandEvent press(wxEVT_BUTTON, ExperimentId::proceed);
    press.SetEventObject(proceedButton);
    proceedButton->ProcessWindowEvent(press);
}

ShortcutFocus ExperimentPanel::shortcutFocus(const wxWindow* focus) const {
    if (!focus) return ShortcutFocus::other;
    if (focus == subjectIdField || focus == subjectNoField) return ShortcutFocus::subjectField;
    return focus == proceedButton ? ShortcutFocus::proceedButton : ShortcutFocus::other;
}

// A press that starts nothing says why in the status view; a press on a running test trial asks for
// a second one first, and keeps the trial's staircase as it is.
void ExperimentPanel::onProceed(wxCommandEvent&) {
    const int64_t pressMs = pressClock();
    const ProceedPress press = judgeProceedPress(proceedGuard, pressMs, trialFlow->testTrialRunning());
    if (press != ProceedPress::accept) {
        notePress(proceedGuard, press, pressMs);
        const std::string line = ignoredPressLine(press, trialFlow->run().trialNumber);
        if (press == ProceedPress::askToEndEarly) appendStatus(wxString::FromUTF8(line));
        else reportLine(line);
        return;
    }
    const wxString subjectId = subjectIdField->GetValue();
    const ProceedCheck check = trialFlow->checkPress(subjectId.utf8_string(), subjectNoField->GetValue().utf8_string());
    if (check.outcome == ProceedOutcome::refuse) {
        showMessage(check.message.c_str());
        return;
    }
    if (check.outcome == ProceedOutcome::ignore) return;
    if (trialFlow->run().trialNumber == 0) {
        if (!startAnywayAsked() || !startRun(subjectId)) return;
        // The header says what the link is at the run's start; it may have come back since the panel opened.
        trialFlow->notePlayerAnswer(playerClient->connectionAnswer());
        std::vector<RunRecordHeader::ClipCheck> clipChecks;
        for (const SetupFacts::ClipsChecked& check : controlFrame->clipChecks())
            clipChecks.push_back({check.display, check.clips});
        trialFlow->noteClipChecks(std::move(clipChecks));
    }
    notePress(proceedGuard, press, pressMs);
    proceedGuard.trialStarting = true;
    trialFlow->startNextTrial(check, subjectId.utf8_string());
    proceedGuard.trialStarting = false;
    // A link found lost while the commands went out is said now.
    servicePlayer();
}

// The results file and the run record beside it; the Subject ID is fixed from here on, since every
// record of the run goes into the file named after it.
bool ExperimentPanel::startRun(const wxString& subjectId) {
    const std::string name = subjectId.utf8_string();
    const SubjectIdProblem problem = checkSubjectId(name);
    if (problem != SubjectIdProblem::none) {
        showMessage(subjectIdMessage(problem));
        return false;
    }
    if (resultsFile.create(name)) {
        showMessage(kResultsFileFailedMessage);
        return false;
    }
    // The results go on without it: they are the run's data, the record only describes them.
    if (const std::error_code error = runRecordFile.create(runRecordPath(name)))
        reportLine("The run record " + runRecordPath(name) + " cannot be made (" + error.message() +
                   "): the run goes on without it.\n");
    const std::string studyCopy = studyCopyPath(name);
    if (const std::error_code error = writeStudyCopy(studyCopy, studyOf(controlFrame->experimentValues())))
        reportLine("The study's copy " + studyCopy + " cannot be made (" + error.message() +
                   "): the run goes on without it.\n");
    subjectIdField->Disable();
    subjectIdField->SetToolTip("Fixed for this run: its results file is named after it");
    const std::string roomWarning = freeSpaceWarning(name);
    if (!roomWarning.empty()) reportLine(roomWarning);
    return true;
}

void ExperimentPanel::onTrialTimer(wxTimerEvent&) {
    trialFlow->timerExpired();
    servicePlayer();
}

void ExperimentPanel::reportLine(const std::string& line) {
    appendStatus(wxString::FromUTF8(line));
    std::fputs(line.c_str(), stderr);
}

void ExperimentPanel::writeResults(std::string_view text) {
    resultsView->AppendText(wxString::FromUTF8(text.data(), text.size()));
    noteResultsWrite(resultsFile.write(text));
}

void ExperimentPanel::writeRunRecord(std::string_view text) { noteRunRecordWrite(runRecordFile.write(text)); }

void ExperimentPanel::showTrialStart(const TrialStartInfo& info) { progressView->startTrial(info); }

void ExperimentPanel::showStep(int64_t clockMs, double levelL, const Staircase& staircase) {
    progressView->recordStep(clockMs, levelL, staircase);
}

}  // namespace kova
