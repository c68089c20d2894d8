// The results file on a disk that refuses records: the operator learns of it at once (a message box,
// shown once the current handler is done so that the trial goes on) and sees how many records wait
// in memory until the disk takes them; they are tried again every second and with every new record.
#include <wx/msgdlg.h>

#include "ui/experiment/ExperimentPanel.h"

namespace kova {

namespace {
constexpr int kResultsRetryMs = 1000;
}  // namespace

void ExperimentPanel::noteResultsWrite(const std::error_code& error) {
    if (!resultsFile.hasPending()) {
        if (pendingRecordsLabel->IsShown()) {
            pendingRecordsLabel->Hide();
            appendStatus("All records are on disk.\n");
        }
        if (!runRecordFile.hasPending()) resultsRetryTimer.Stop();
        resultsFailureShown = false;
        return;
    }
    pendingRecordsLabel->SetLabel(pendingRecordsLine(resultsFile.pendingCount()));
    pendingRecordsLabel->Show();
    if (!resultsRetryTimer.IsRunning()) resultsRetryTimer.Start(kResultsRetryMs);
    if (!error || resultsFailureShown) return;
    resultsFailureShown = true;
    const std::string message = resultsNotWrittenMessage(error);
    reportLine(message.substr(0, message.find('\n')) + "\n");
    CallAfter([message] { wxMessageBox(wxString::FromUTF8(message), "Message", wxOK | wxCENTRE | wxICON_ERROR); });
}

// The run record's lines wait in memory like the results (its own file, the same writer); they are
// tried again with the results. Said once per failure, in the status view: the results are what
// must not be lost.
void ExperimentPanel::noteRunRecordWrite(const std::error_code& error) {
    if (!runRecordFile.hasPending()) {
        runRecordFailureShown = false;
        return;
    }
    if (!resultsRetryTimer.IsRunning()) resultsRetryTimer.Start(kResultsRetryMs);
    if (!error || runRecordFailureShown) return;
    runRecordFailureShown = true;
    reportLine("The run record cannot be written (" + error.message() +
               "): its lines are kept and written as soon as there is room.\n");
}

void ExperimentPanel::onResultsRetry(wxTimerEvent&) {
    noteResultsWrite(resultsFile.writePending());
    noteRunRecordWrite(runRecordFile.writePending());
}

}  // namespace kova
