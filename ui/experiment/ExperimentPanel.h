// The operator's station for a perception experiment: subject entries, status and results views, the
// player link, the trial timer and clock. Exists only in experiment mode, in place of the cell editors.
// The trial logic itself is in the core (TrialSequence.h); the panel reads its controls, calls it,
// applies the layout it returns to the control window (through ExperimentHost, the only part of the
// window it sees) and talks to the player.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <wx/button.h>
#include <wx/panel.h>
#include <wx/stattext.h>
#include <wx/stopwatch.h>
#include <wx/string.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include "core/experiment/ExperimentLog.h"
#include "core/experiment/ProceedGuard.h"
#include "core/experiment/TrialSequence.h"
#include "ui/experiment/ExperimentHost.h"

namespace kova {

class PlayerClient;
class TrialProgressView;

namespace ExperimentId {
inline constexpr int proceed = 6000;
inline constexpr int resultsView = 6010;
inline constexpr int trialTimer = 6020;
}  // namespace ExperimentId

inline constexpr const char* kPlayerConnectedLine = "Connected to VLC successfully\n";
inline constexpr const char* kPlayerNotConnectedLine = "Couldn't connect to VLC.\n";
inline std::string playerLostLine(const std::string& reason) { return "Lost the connection to VLC: " + reason + "\n"; }

class ExperimentPanel : public wxPanel {
public:
    // A child of parent->hostWindow(); parent is the control window.
    explicit ExperimentPanel(ExperimentHost* parent);
    ~ExperimentPanel() override;

    // Appends text to the status view unchanged.
    void appendStatus(const wxString& text);
    // Writes one trial record from the current values to the results view and the results file.
    // Before the first trial there is no results file and no trial, and nothing is written.
    void writeTrialRecord();

    void onProceed(wxCommandEvent& event);
    // A press of "Proceed..." from the keyboard, through the button's own event.
    void pressProceed();
    bool isSubjectField(const wxWindow* window) const { return window && (window == subjectIdField || window == subjectNoField); }
    void onTrialTimer(wxTimerEvent& event);
    // Starts trial run.trialNumber: layout, start level and step size, player, record, timer.
    void startTrial();

    ExperimentHost* controlFrame = nullptr;
    wxButton* proceedButton = nullptr;
    wxTextCtrl* statusView = nullptr;
    wxTextCtrl* resultsView = nullptr;
    wxTextCtrl* subjectIdField = nullptr;
    wxStaticText* subjectNoLabel = nullptr;
    wxTextCtrl* subjectNoField = nullptr;
    wxStaticText* subjectIdLabel = nullptr;
    PlayerClient* playerClient = nullptr;  // released with Destroy(), as sockets require
    wxStopWatch trialClock;
    TrialRun run;
    wxTimer trialTimer;
    ExperimentLog resultsFile;  // open from the run start until the panel is destroyed
    TrialProgressView* progressView = nullptr;  // beside the panel, a child of the frame
    ProceedGuard proceedGuard;
    // The clock that times Proceed presses apart, in ms; tests put their own in its place.
    std::function<int64_t()> pressClock = steadyMilliseconds;

    static int64_t steadyMilliseconds();
    // "N records not yet on disk", shown while the results file is behind.
    wxStaticText* pendingRecordsLabel = nullptr;

private:
    // The start of the first trial: the results file, its header. False if the run cannot start.
    bool startRun(const wxString& subjectId);
    void writeHeader(const std::string& subjectId);
    void applyLayout(TrialLayout layout);
    void sendToPlayer(const std::vector<std::string>& lines);
    // Appends a line to the status view and writes it to the run log, whatever the logging switch.
    void reportLine(const std::string& line);
    void writeResults(std::string_view text);

    // Keeping the results safe on a disk that refuses them (ExperimentPanelDisk.cpp): the persistent
    // line while records wait in memory, one message box per failure, a retry every second.
    void noteResultsWrite(const std::error_code& error);
    void onResultsRetry(wxTimerEvent& event);
    wxTimer resultsRetryTimer;
    bool resultsFailureShown = false;
    bool playerLossReported = false;

    wxDECLARE_EVENT_TABLE();
};

}  // namespace kova
