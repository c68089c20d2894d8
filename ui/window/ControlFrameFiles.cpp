// The four file buttons. They share one file dialog, so the folder and name chosen last are offered
// again by the next one.
#include <cstdio>

#include <wx/filename.h>

#include "ui/editor/ApplyChanges.h"
#include "core/files/SetupFiles.h"
#include "ui/window/CompactSpinButton.h"
#include "ui/window/ControlFrame.h"
#include "ui/window/NativeLook.h"

namespace kova {

namespace {

const char* const kMatrixWildcard = "Matrix (*.mtx)|*.mtx";
const char* const kSetupWildcard = "Setup (*.all)|*.all";

std::string filePath(const wxString& path) { return std::string(path.fn_str()); }

}  // namespace

// The dialog is made when first needed rather than with the window: GTK's file chooser costs
// about a third of the window's start-up time and memory. The path is joined from folder and name:
// on GTK the chooser's own full path can still be empty or name the previous choice right after
// the dialog returns.
wxString ControlFrame::chooseFile(long style, const wxString& wildcard) {
    if (!fileDialog) fileDialog = new wxFileDialog(this, "Choose a file", "C:/", "", "*", 0);
    fileDialog->SetWindowStyle(style);
    setNativeFileChooserMode(fileDialog, (style & wxFD_SAVE) != 0);
    fileDialog->SetWildcard(wildcard);
    if (fileDialog->ShowModal() != wxID_OK) return wxString();
    return wxFileName(fileDialog->GetDirectory(), fileDialog->GetFilename()).GetFullPath();
}

void ControlFrame::onLoadMatrix(wxCommandEvent&) {
    const wxString path = chooseFile(wxFD_OPEN, kMatrixWildcard);
    if (path.empty()) return;
    readMatrixFile(state, filePath(path));
    applyChanges(*this);
}

void ControlFrame::onSaveMatrix(wxCommandEvent&) {
    const wxString path = chooseFile(wxFD_SAVE, kMatrixWildcard);
    if (path.empty()) return;
    writeMatrixFile(state, filePath(path), stdout);
}

// The spin positions follow the loaded L; the level labels keep showing the old L until the next
// level step.
void ControlFrame::onLoadSetup(wxCommandEvent&) {
    const wxString path = chooseFile(wxFD_OPEN, kSetupWildcard);
    if (path.empty()) return;
    readSetupFile(state, filePath(path), stdout);
    const SpinPositions positions = spinPositionsForLevel(state.levelL);
    coarseLevelSpin->SetValue(positions.coarse);
    fineLevelSpin->SetValue(positions.fine);
    applyChanges(*this);
}

void ControlFrame::onSaveSetup(wxCommandEvent&) {
    const wxString path = chooseFile(wxFD_SAVE, kSetupWildcard);
    if (path.empty()) return;
    writeSetupFile(state, filePath(path), stdout);
}

}  // namespace kova
