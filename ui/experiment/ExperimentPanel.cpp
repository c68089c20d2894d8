#include "ui/experiment/ExperimentPanel.h"

#include <cstdint>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include <wx/msgdlg.h>
#include <wx/utils.h>

#include "ui/experiment/PlayerClient.h"
#include "core/experiment/PlayerCommands.h"
#include "core/commands/Shortcuts.h"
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

void showMessage(const char* text) { wxMessageBox(text, "Message", wxOK | wxCENTRE); }

// A status line: a fixed format of one number. The buffer holds any double printed with %lf.
template <typename Number>
std::string formatLine(const char* format, Number value) {
    char line[400];
    const int length = std::snprintf(line, sizeof line, format, value);
    const std::size_t kept = length < 0 ? 0 : static_cast<std::size_t>(length);
    return std::string(line, std::min(kept, sizeof line - 1));
}

}  // namespace

ExperimentPanel::ExperimentPanel(ExperimentHost* parent)
    : wxPanel(parent->hostWindow(), wxID_ANY, wxPoint(10, 10), wxSize(650, 500), wxTAB_TRAVERSAL),
      controlFrame(parent),
      trialTimer(this, ExperimentId::trialTimer),
      resultsRetryTimer(this) {
    statusView = new wxTextCtrl(this, wxID_ANY, "Entered Experimental mode.\n", wxPoint(10, 10), wxSize(300, 200),
                                wxTE_MULTILINE | wxTE_READONLY);
    resultsView = new wxTextCtrl(this, ExperimentId::resultsView, kResultsViewHeading, wxPoint(330, 10),
                                 wxSize(300, 400), wxTE_MULTILINE | wxTE_READONLY);
    proceedButton = new wxButton(this, ExperimentId::proceed, "Proceed...", wxPoint(10, 430));
    subjectIdLabel = new wxStaticText(this, wxID_ANY, "Subject ID:", wxPoint(10, 225));
    subjectIdField = new wxTextCtrl(this, wxID_ANY, "", wxPoint(160, 220));
    subjectNoLabel = new wxStaticText(this, wxID_ANY, "Subject No.:", wxPoint(10, 255));
    subjectNoField = new wxTextCtrl(this, wxID_ANY, "", wxPoint(160, 250));
    progressView = new TrialProgressView(parent->hostWindow());
    proceedButton->SetToolTip(wxString("Start the next trial: ") + kProceedKeys +
                              " anywhere in the window, or Enter in Subject ID or Subject No.");
    // Keyboard order: the views, then Subject ID, Subject No., Proceed and on to the level controls.
    subjectIdField->MoveAfterInTabOrder(resultsView);
    subjectNoField->MoveAfterInTabOrder(subjectIdField);
    proceedButton->MoveAfterInTabOrder(subjectNoField);
    CallAfter([this] { subjectIdField->SetFocus(); });
    pendingRecordsLabel = new wxStaticText(this, wxID_ANY, "", wxPoint(10, 290));
    pendingRecordsLabel->SetForegroundColour(*wxRED);
    pendingRecordsLabel->Hide();
    Bind(wxEVT_TIMER, &ExperimentPanel::onResultsRetry, this, resultsRetryTimer.GetId());

    playerClient = new PlayerClient;
    appendStatus(playerClient->connectToPlayer() ? kPlayerConnectedLine : kPlayerNotConnectedLine);

    run.stepCycleIndex = 0;
    run.trialNumber = 0;
    controlFrame->experimentValues().staircase.reversalCount = 0;
    trialClock.Start();
}

// Our choice: the player link is closed with the panel rather than left to the end of the process.
ExperimentPanel::~ExperimentPanel() {
    trialTimer.Stop();
    resultsRetryTimer.Stop();
    resultsFile.close();
    if (playerClient) {
        playerClient->Destroy();
        playerClient = nullptr;
    }
}

void ExperimentPanel::appendStatus(const wxString& text) { statusView->AppendText(text); }

// A level step before the first trial finds no results file and no trial to record: nothing is
// written.
void ExperimentPanel::writeTrialRecord() {
    if (!resultsFile.isOpen()) return;
    const ExperimentState& experiment = controlFrame->experimentValues();
    const EnhancementState& state = controlFrame->enhancementState();
    TrialRecordValues values{};
    values.trialNumber = run.trialNumber;
    values.video = run.currentVideo;
    values.clockMs = trialClock.Time();
    values.levelL = state.levelL;
    values.ringTrial = experiment.ringTrial;
    values.contentType = experiment.contentType;
    if (const std::optional<std::string> record = formatTrialRecord(values)) writeResults(*record);
    progressView->recordStep(values.clockMs, values.levelL, experiment.staircase);
}

void ExperimentPanel::pressProceed() {
    wxCommandEvent press(wxEVT_BUTTON, ExperimentId::proceed);
    press.SetEventObject(proceedButton);
    proceedButton->ProcessWindowEvent(press);
}

int64_t ExperimentPanel::steadyMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void ExperimentPanel::onProceed(wxCommandEvent&) {
    const int64_t pressMs = pressClock();
    const ProceedPress press = judgeProceedPress(proceedGuard, pressMs);
    if (press != ProceedPress::accept) {
        reportLine(ignoredPressLine(press));
        return;
    }
    const wxString subjectId = subjectIdField->GetValue();
    const ProceedCheck check = beginProceed(run, controlFrame->experimentValues().staircase, subjectId.utf8_string(),
                                            subjectNoField->GetValue().utf8_string());
    if (check.outcome == ProceedOutcome::refuse) {
        showMessage(check.message);
        return;
    }
    if (check.outcome == ProceedOutcome::ignore) return;
    if (run.trialNumber == 0 && !startRun(subjectId)) return;
    if (advanceTrial(run, check, controlFrame->experimentValues(), controlFrame->enhancementState()))
        writeHeader(subjectId.utf8_string());
    proceedGuard.lastAcceptedMs = pressMs;
    proceedGuard.trialStarting = true;
    startTrial();
    proceedGuard.trialStarting = false;
}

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
    const std::string roomWarning = freeSpaceWarning(name);
    if (!roomWarning.empty()) reportLine(roomWarning);
    return true;
}

// Piece by piece to the results view, the run log and the results file; in the run log the header
// follows an empty line.
void ExperimentPanel::writeHeader(const std::string& subjectId) {
    EnhancementState& state = controlFrame->enhancementState();
    state.runLog.writeText("\n");
    for (const std::string& piece : headerPieces(subjectId, run.sequenceIndex + 1)) {
        resultsView->AppendText(wxString::FromUTF8(piece));
        state.runLog.writeText(piece);
        noteResultsWrite(resultsFile.write(piece));
    }
}

void ExperimentPanel::startTrial() {
    EnhancementState& state = controlFrame->enhancementState();
    ExperimentState& experiment = controlFrame->experimentValues();

    applyLayout(prepareTrial(run, experiment, state));
    reportLine(formatLine("Video %d\n", run.currentVideo));
    reportLine(formatLine("Initial Step Size %d\n", experiment.staircase.stepSize));
    controlFrame->tickSmoothedCheck();
    state.smoothedMode = true;
    controlFrame->publish();
    controlFrame->updateLevelDisplay();
    reportLine(formatLine("Reset enhancement level to %lf\n", state.levelL));

    sendToPlayer(trialLoadCommands(run.currentVideo));
    wxMilliSleep(kPlayerLoadWaitMs);
    lookUpClip(experiment, run.currentVideo);
    sendToPlayer(trialPlayCommands(experiment.seekSeconds));

    const int32_t firstExpiryMs = armTrial(experiment);
    trialClock.Start(0);
    writeTrialRecord();
    // After the record: the trial's own start is the first sample of its plot.
    progressView->startTrial({run.trialNumber, run.currentVideo, experiment.contentType, experiment.ringTrial,
                              state.levelL, experiment.staircase.stepSize});
    trialTimer.StartOnce(firstExpiryMs);
}

void ExperimentPanel::onTrialTimer(wxTimerEvent&) {
    // The clock read up to the next whole millisecond: a cut-down reading would aim each re-armed
    // expiry up to 1 ms past its scheduled time.
    const int64_t clockMs = (trialClock.TimeInMicro().GetValue() + 999) / 1000;
    const TrialTimerAction action = trialTimerExpired(run, controlFrame->experimentValues(), clockMs);
    if (action.rearmMs) trialTimer.StartOnce(*action.rearmMs);
    if (action.layout) applyLayout(*action.layout);
    if (action.stopPlayer) sendToPlayer({stopCommand()});
    if (action.runComplete) appendStatus("Run complete: all 17 trials are done.\n");
}

void ExperimentPanel::applyLayout(TrialLayout layout) {
    for (const LayoutStep& step : layoutSteps(layout)) controlFrame->applyLayoutStep(step);
}

void ExperimentPanel::sendToPlayer(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
        if (playerClient->sendCommand(line)) continue;
        // Said once; the trials go on without the player, as when it was never reached.
        if (!playerLossReported) appendStatus(wxString::FromUTF8(playerLostLine(playerClient->lostReason())));
        playerLossReported = true;
        return;
    }
}

void ExperimentPanel::reportLine(const std::string& line) {
    appendStatus(wxString::FromUTF8(line));
    controlFrame->enhancementState().runLog.writeText(line);
}

void ExperimentPanel::writeResults(std::string_view text) {
    resultsView->AppendText(wxString::FromUTF8(text.data(), text.size()));
    noteResultsWrite(resultsFile.write(text));
}

}  // namespace kova
