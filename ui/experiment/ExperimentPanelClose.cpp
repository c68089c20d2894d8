// The end of a run as the window closes: the one close question (a run in progress, records that
// wait for room on the disk, or both), the operator's own file for the waiting records, and the
// rescue file when nobody can be asked. Nothing waiting is dropped without the operator's word.
#include <cstdio>

#include <wx/filedlg.h>
#include <wx/msgdlg.h>

#include "core/experiment/RescueFile.h"
#include "ui/experiment/ExperimentPanel.h"

namespace kova {

ExperimentPanel::Ending ExperimentPanel::endRun(bool mayAsk) {
    if (runEnded_) return Ending::closed;
    if (resultsFile.isOpen()) {
        const std::error_code error = resultsFile.writePending();
        if (mayAsk) noteResultsWrite(error);
    }
    const CloseSituation situation{trialFlow->runInProgress(), trialFlow->run().trialNumber, resultsFile.pendingCount(),
                                   trialsPerRun(studyOf(controlFrame->experimentValues()))};
    bool giveUp = false;
    if (mayAsk) {
        if (const std::optional<CloseQuestion> question = closeQuestion(situation)) {
            switch (askClose(*question)) {
                case CloseAnswer::keepOpen: return Ending::keepOpen;
                case CloseAnswer::saveRecords:
                    if (!saveWaitingRecords()) return Ending::keepOpen;
                    break;
                case CloseAnswer::quit: giveUp = true; break;
            }
        }
    }
    runEnded_ = true;
    trialTimer.Stop();
    resultsRetryTimer.Stop();
    // The run record's last lines say how the trial and the run ended ("window closed", or the
    // signal), then its file is closed, its waiting lines given one last try.
    trialFlow->endRun(runEndCause);
    const Ending ending = finishResults(giveUp);
    finishRunRecord();
    return ending;
}

ExperimentPanel::Ending ExperimentPanel::endRunWithoutDisplay(std::string cause) {
    displayGone_ = true;
    runEndCause = std::move(cause);
    return endRun(false);
}

// The operator is asked about the results' records alone: the run record's waiting lines always
// go to a rescue file of their own (its header, then those lines).
void ExperimentPanel::finishRunRecord() {
    static_cast<void>(runRecordFile.close());  // one last try; what it could not write stays waiting
    if (!runRecordFile.hasPending()) return;
    const std::string& path = runRecordFile.path();
    const RescueOutcome outcome = writeRescueFile(rescueFolders(path), path, runRecordFile.rescueText());
    std::fprintf(stderr, "%s\n", runRecordRescueLine(path, outcome, runRecordFile.pendingLineCount()).c_str());
    runRecordFile.dropPending();
}

// Escape and the default button keep the program open: losing records takes a deliberate click.
CloseAnswer ExperimentPanel::askClose(const CloseQuestion& question) {
    const bool threeWays = !question.saveLabel.empty();
    wxMessageDialog box(wxGetTopLevelParent(this), wxString::FromUTF8(question.message), kCloseCaption,
                        (threeWays ? wxYES_NO | wxCANCEL : wxOK | wxCANCEL) | wxCANCEL_DEFAULT | wxICON_WARNING |
                            wxCENTRE);
    // Each answer has its key (Alt and the first letter: K, Q/E, S).
    auto label = [](const std::string& text) { return "&" + wxString::FromUTF8(text); };
    const wxString keep = label(question.keepLabel), quit = label(question.quitLabel);
    if (threeWays)
        box.SetYesNoCancelLabels(label(question.saveLabel), quit, keep);
    else
        box.SetOKCancelLabels(quit, keep);
    switch (box.ShowModal()) {
        case wxID_YES: return CloseAnswer::saveRecords;
        case wxID_NO:
        case wxID_OK: return CloseAnswer::quit;
        default: return CloseAnswer::keepOpen;
    }
}

bool ExperimentPanel::saveWaitingRecords() {
    const std::size_t waiting = resultsFile.pendingCount();
    const std::string text = resultsFile.rescueText();
    if (text.empty()) return true;  // the disk took them meanwhile
    wxFileDialog chooser(wxGetTopLevelParent(this), "Save the records that wait for the results file", wxEmptyString,
                         wxString::FromUTF8(rescueFileName(resultsFile.path(), 1)), "*",
                         wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    if (chooser.ShowModal() != wxID_OK) return false;
    const std::string path = chooser.GetPath().utf8_string();
    if (const std::error_code error = writeChosenRecordsFile(path, text)) {
        wxMessageBox(wxString::FromUTF8("The records could not be saved in " + path + " (" + error.message() +
                                        ").\nThey are still kept."),
                     "Message", wxOK | wxCENTRE | wxICON_ERROR);
        return false;
    }
    std::fprintf(stderr, "%s\n", rescueLine({path, {}}, waiting).c_str());
    resultsFile.dropPending();
    return true;
}

ExperimentPanel::Ending ExperimentPanel::finishResults(bool giveUp) {
    if (!resultsFile.isOpen()) return Ending::closed;
    const std::error_code closing = resultsFile.close();  // one last try; what it could not write stays waiting
    if (const std::error_code failed = resultsFile.takeCutBackFailure())
        std::fprintf(stderr, "Results file %s: part of a record could not be taken back (%s)\n",
                     resultsFile.path().c_str(), failed.message().c_str());
    const std::size_t waiting = resultsFile.pendingCount();
    if (!resultsFile.hasPending()) {
        // Only closing can report a write the system had taken but could not complete.
        if (closing)
            std::fprintf(stderr, "Results file %s: closing it failed (%s): its last records may not be on disk\n",
                         resultsFile.path().c_str(), closing.message().c_str());
        return Ending::closed;
    }
    if (giveUp && waiting > 0) {
        std::fprintf(stderr, "%zu %s of the results file %s lost: the operator chose to quit without them\n", waiting,
                     waiting == 1 ? "record" : "records", resultsFile.path().c_str());
        resultsFile.dropPending();
        return Ending::recordsLost;
    }
    const RescueOutcome outcome =
        writeRescueFile(rescueFolders(resultsFile.path()), resultsFile.path(), resultsFile.rescueText());
    std::fprintf(stderr, "%s\n", rescueLine(outcome, waiting).c_str());
    resultsFile.dropPending();
    return outcome.path.empty() && waiting > 0 ? Ending::recordsLost : Ending::closed;
}

}  // namespace kova
