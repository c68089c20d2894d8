// The operator's station for a perception experiment: subject entries, status and results views, the
// player link, the trial timer. Exists only in experiment mode, in place of the cell editors.
// The trial flow itself is in the core (TrialFlow.h); the panel reads its controls, calls it, and
// carries out what it asks of the window: layout steps on the control window (through ExperimentHost,
// the only part of the window it sees), the views, the results file and the trial timer.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <wx/button.h>
#include <wx/panel.h>
#include <wx/stattext.h>
#include <wx/string.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include "core/commands/Shortcuts.h"
#include "core/experiment/CloseQuestion.h"
#include "core/experiment/ExperimentLog.h"
#include "core/experiment/PlayerAnswers.h"
#include "core/experiment/PlayerConnection.h"
#include "core/experiment/PreRunCheck.h"
#include "core/experiment/ProceedGuard.h"
#include "core/experiment/RunRecord.h"
#include "core/experiment/TrialFlow.h"
#include "core/experiment/TrialSequence.h"
#include "core/platform/Clock.h"
#include "ui/experiment/ExperimentHost.h"

namespace kova {

class TrialProgressView;

namespace ExperimentId {
inline constexpr int proceed = 6000;
inline constexpr int resultsView = 6010;
inline constexpr int trialTimer = 6020;
}  // namespace ExperimentId

class ExperimentPanel : public wxPanel, private TrialWindow {
public:
    // A child of parent->hostWindow(); parent is the control window.
    explicit ExperimentPanel(ExperimentHost* parent);
    ~ExperimentPanel() override;

    // Appends text to the status view unchanged.
    void appendStatus(const wxString& text);
    // Appends a line that says something is wrong: in red, and on standard error; never in the run log.
    void appendProblem(const wxString& text);
    // A line of the watch over the displays or the links, as it changes: in red when a problem.
    void showWatchLine(const std::string& text, bool problem);
    // Writes one trial record from the current values to the results view and the results file.
    // Before the first trial there is no results file and no trial, and nothing is written.
    void writeTrialRecord() { trialFlow->writeTrialRecord(); }

    void onProceed(wxCommandEvent& event);
    // A press of "Proceed..." from the keyboard, through the button's own event.
    void pressProceed();
    // Where the focus is, for the window's shortcuts; whether the run's first trial has started.
    ShortcutFocus shortcutFocus(const wxWindow* focus) const;
    bool runStarted() const { return trialFlow->run().trialNumber > 0; }
    void onTrialTimer(wxTimerEvent& event);
    // Why the window goes, for the run record's last line (default "window closed"); the
    // destructor ends the run with it.
    void setRunEndCause(std::string cause) { runEndCause = std::move(cause); }

    // The set-up check (PreRunCheck.h): made again from the facts of now, shown in its view; the lines.
    std::vector<CheckLine> checkSetup();
    // The operator's F6: the player asked to check its clips again (its report then brings the
    // outcome to the Clips line), or the status view says why not; then the check made again.
    void checkSetupAgain();
    // The trial on the subject's screen, for the window's watch over the displays.
    ShowingTrial showingTrial() const { return trialFlow->showing(); }
    // The player's answers that meant a trial was not shown, for the run's record: the trial, when,
    // which and the player's words.
    const std::vector<PlayerFaultNote>& playerFaults() const { return trialFlow->playerFaults(); }

    ExperimentHost* controlFrame = nullptr;
    wxButton* proceedButton = nullptr;
    wxTextCtrl* statusView = nullptr;
    wxTextCtrl* resultsView = nullptr;
    wxTextCtrl* subjectIdField = nullptr;
    wxStaticText* subjectNoLabel = nullptr;
    wxTextCtrl* subjectNoField = nullptr;
    wxStaticText* subjectIdLabel = nullptr;
    std::unique_ptr<PlayerConnection> playerClient;
    std::unique_ptr<TrialFlow> trialFlow;  // the run, from the panel's start
    wxTimer trialTimer;
    ExperimentLog resultsFile;  // open from the run start until the panel is destroyed
    ExperimentLog runRecordFile{1};  // the run record beside it (RunRecord.h), written the same way
    std::string runEndCause = kEndedByWindowClosed;
    TrialProgressView* progressView = nullptr;  // beside the panel, a child of the frame
    ProceedGuard proceedGuard;
    // The clock that times Proceed presses apart, in ms; tests put their own in its place.
    std::function<int64_t()> pressClock = monotonicMilliseconds;
    // Asks whether to start the run although the set-up check found problems (the question); true
    // to start. The message box, unless a test puts its own answer in its place.
    std::function<bool(const std::string& question)> askStartAnyway = askWithMessageBox;
    static bool askWithMessageBox(const std::string& question);
    // The trial flow's clocks: the trial clock (monotonic) and the wall clock of the run record, in
    // microseconds; tests put their own in their place.
    std::function<int64_t()> trialClock = monotonicMicroseconds;
    std::function<int64_t()> wallClock = systemMicroseconds;

    // "N records not yet on disk", shown while the results file is behind.
    wxStaticText* pendingRecordsLabel = nullptr;
    // The set-up check's lines, each green or red, with what to do.
    wxTextCtrl* setupCheckView = nullptr;

    // What closing the window comes to (ExperimentPanelClose.cpp).
    enum class Ending { closed, keepOpen, recordsLost };
    // Ends the run as the window closes. With mayAsk (the close box), the one close question when a
    // run is in progress or records wait, and what the operator answers; without it (a signal),
    // records still waiting go to a rescue file (RescueFile.h), its path on standard error. Once
    // the run has ended, later calls change nothing and return closed.
    Ending endRun(bool mayAsk);
    // The same without a window to show anything in (the display is gone): what would be said goes
    // to standard error alone, and the run ends with cause.
    Ending endRunWithoutDisplay(std::string cause);

private:
    // The start of the first trial: the results file, its header. False if the run cannot start.
    [[nodiscard]] bool startRun(const wxString& subjectId);
    // Appends a line to the status view and writes it to standard error (the run log holds only its
    // listed lines).
    void reportLine(const std::string& line);

    // What the trial flow asks of the window.
    void applyLayoutStep(const LayoutStep& step) override { controlFrame->applyLayoutStep(step); }
    void showStatus(std::string_view text) override { appendStatus(wxString::FromUTF8(text.data(), text.size())); }
    void showProblem(std::string_view text) override { appendProblem(wxString::FromUTF8(text.data(), text.size())); }
    void tickSmoothedCheck() override { controlFrame->tickSmoothedCheck(); }
    void publish() override { controlFrame->publish(); }
    void showLevel() override { controlFrame->updateLevelDisplay(); }
    void writeResults(std::string_view text) override;
    void writeRunRecord(std::string_view text) override;
    void showTrialStart(const TrialStartInfo& info) override;
    void showStep(int64_t clockMs, double levelL, const Staircase& staircase) override;
    void armTrialTimer(int32_t ms) override { trialTimer.StartOnce(ms); }

    // Keeping the results safe on a disk that refuses them (ExperimentPanelDisk.cpp): the persistent
    // line while records wait in memory, one message box per failure, a retry every second.
    void noteResultsWrite(const std::error_code& error);
    void onResultsRetry(wxTimerEvent& event);
    wxTimer resultsRetryTimer;
    bool resultsFailureShown = false;
    void noteRunRecordWrite(const std::error_code& error);
    bool runRecordFailureShown = false;

    // Closing (ExperimentPanelClose.cpp).
    CloseAnswer askClose(const CloseQuestion& question);
    // The waiting records into a file the operator chooses; false when they were not saved.
    [[nodiscard]] bool saveWaitingRecords();
    // Closes the results file; what still waits is given up, or goes to a rescue file.
    Ending finishResults(bool giveUp);
    // Closes the run record; its waiting lines go to a rescue file of their own.
    void finishRunRecord();
    bool runEnded_ = false;
    bool displayGone_ = false;

    // The player link (ExperimentPanelLinks.cpp): looked at on a timer and after every command,
    // its changes said and its answers heard; tried again while down. The set-up check is made
    // again with it, during the run too.
    void servicePlayer();
    void onLinkTimer(wxTimerEvent& event);
    // Before the first trial: when a set-up line is not good, asks once whether to start anyway.
    [[nodiscard]] bool startAnywayAsked();
    void hearPlayer(const std::string& line);
    wxTimer linkTimer;
    bool startConfirmed_ = false;

    wxDECLARE_EVENT_TABLE();
};

}  // namespace kova
