// The four file buttons. They share one file dialog, so the folder and name chosen last are offered
// again by the next one.
#include <cstdio>
#include <system_error>

#include <wx/filename.h>
#include <wx/filedlg.h>
#include <wx/msgdlg.h>

#include "ui/editor/ApplyChanges.h"
#include "core/files/SetupFiles.h"
#include "ui/window/CompactSpinButton.h"
#include "ui/window/ControlFrame.h"

namespace kova {

namespace {

const char* const kMatrixWildcard = "Matrix (*.mtx)|*.mtx";
const char* const kSetupWildcard = "Setup (*.all)|*.all";

std::string filePath(const wxString& path) { return std::string(path.fn_str()); }

// The filter's own pattern ("*.all"), from which the dialog base takes the extension to add.
wxString filterPattern(const wxString& wildcard) { return wildcard.AfterFirst('|').BeforeFirst('|'); }

// A name typed without extension gets the filter's; if that names an existing file, the chooser's
// own overwrite prompt has not seen it, so the same question is asked here.
bool replaceConfirmed(wxWindow* parent, const wxString& path) {
    const wxString question = wxString::Format("A file named \"%s\" already exists. Do you want to replace it?",
                                               wxFileName(path).GetFullName());
    wxMessageDialog ask(parent, question, "Choose a file", wxYES_NO | wxNO_DEFAULT | wxICON_QUESTION);
    // wx's mnemonic marker; GTK's own "_" would show as an underscore.
    ask.SetYesNoLabels("&Replace", "&Cancel");
    return ask.ShowModal() == wxID_YES;
}

// A folder cannot be saved over: said plainly, and the chooser shown again.
void refuseFolder(wxWindow* parent, const wxString& path) {
    const wxString text = wxString::Format("\"%s\" is a folder. Choose a name for the file to save.",
                                           wxFileName(path).GetFullName());
    wxMessageDialog(parent, text, "Choose a file", wxOK | wxICON_ERROR).ShowModal();
}

// The file and the system's reason, so that the operator can mend the cause and try again.
void reportFileError(wxWindow* parent, const char* action, const wxString& path, const std::error_code& error) {
    const wxString text = wxString::Format("Could not %s the file\n%s\n\n%s.", action, path,
                                           wxString::FromUTF8(error.message()));
    wxMessageDialog(parent, text, "Choose a file", wxOK | wxICON_ERROR).ShowModal();
}

}  // namespace

// The dialog is made for each use, in the mode the button needs: GTK fixes a chooser's open or save
// mode, its accept button and its overwrite check when the chooser is made. Each one starts on the
// path chosen last. The full path is the dialog's own: a name typed with a folder ("sets/a.all" or
// "/home/lab/a.all") names a file outside the folder the chooser shows.
wxString ControlFrame::chooseFile(long style, const wxString& wildcard) {
    const bool saving = (style & wxFD_SAVE) != 0;
    if (saving) style |= wxFD_OVERWRITE_PROMPT;
    const wxFileName last(lastChosenPath.empty() ? wxString("C:/") : lastChosenPath);
    wxFileDialog dialog(this, "Choose a file", last.GetPath(), last.GetFullName(), wildcard, style);
    for (;;) {
        if (dialog.ShowModal() != wxID_OK) return wxString();
        wxString path = dialog.GetPath();
        if (path.empty()) return wxString();
        if (saving) {
            const wxString withExtension = wxFileDialog::AppendExtension(path, filterPattern(wildcard));
            if (wxFileName::DirExists(path) || wxFileName::DirExists(withExtension)) {
                refuseFolder(this, wxFileName::DirExists(path) ? path : withExtension);
                continue;
            }
            if (withExtension != path && wxFileName::FileExists(withExtension) && !replaceConfirmed(this, withExtension))
                continue;
            path = withExtension;
        }
        lastChosenPath = path;
        return path;
    }
}

void ControlFrame::onLoadMatrix(wxCommandEvent&) {
    const wxString path = chooseFile(wxFD_OPEN, kMatrixWildcard);
    if (path.empty()) return;
    if (const std::error_code error = readMatrixFile(state_, filePath(path))) {
        reportFileError(this, "read", path, error);
        return;
    }
    applyChanges(*this);
}

void ControlFrame::onSaveMatrix(wxCommandEvent&) {
    const wxString path = chooseFile(wxFD_SAVE, kMatrixWildcard);
    if (path.empty()) return;
    const std::error_code error = writeMatrixFile(state_, filePath(path), stdout);
    std::fflush(stdout);
    if (error) reportFileError(this, "save", path, error);
}

// The spin positions and the level labels follow the loaded L, so that what the operator reads is
// the L the next step starts from.
void ControlFrame::onLoadSetup(wxCommandEvent&) {
    const wxString path = chooseFile(wxFD_OPEN, kSetupWildcard);
    if (path.empty()) return;
    const std::error_code error = readSetupFile(state_, filePath(path), stdout);
    std::fflush(stdout);
    if (error) {
        reportFileError(this, "read", path, error);
        return;
    }
    const SpinPositions positions = spinPositionsForLevel(state_.levelL);
    coarseLevelSpin->SetValue(positions.coarse);
    fineLevelSpin->SetValue(positions.fine);
    updateLevelDisplay();
    applyChanges(*this);
}

void ControlFrame::onSaveSetup(wxCommandEvent&) {
    const wxString path = chooseFile(wxFD_SAVE, kSetupWildcard);
    if (path.empty()) return;
    const std::error_code error = writeSetupFile(state_, filePath(path), stdout);
    std::fflush(stdout);
    if (error) reportFileError(this, "save", path, error);
}

}  // namespace kova
