// A real control window on a state and outputs of its own, with the working directory, shared
// section and run log of this test alone, and the actions a user performs on its controls: each
// action sets the control as the user would and sends the event the toolkit sends for it.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/radiobut.h>
#include <wx/filedlg.h>
#include <wx/stopwatch.h>
#include <wx/testing.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include "core/publish/PublicationOutputs.h"
#include "core/state/EnhancementState.h"
#include "tests/support/TestFiles.h"
#include "ui/window/ControlFrame.h"

namespace kova {
class CompactSpinButton;
class MatrixCellPanel;
}

namespace kova::test {

class FrameTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // The start-up of the application, up to the window.
    void prepareState();
    void openFrame();
    void closeFrame();
    virtual bool experimentMode() const { return false; }

    static void click(wxButton* button);
    static void toggle(wxCheckBox* box);
    static void select(wxRadioButton* radio);
    static void type(wxTextCtrl* field, const wxString& text);
    // A cell editor's drawn controls, used as with the mouse: a click on the radio button of that
    // id; a click on the value field, then typing into the editor it opens.
    static void select(MatrixCellPanel* cell, int radioId);
    static void type(MatrixCellPanel* cell, const wxString& text);
    static void clickInside(wxWindow* window, wxPoint point);
    static void pressEnter(wxTextCtrl* field);
    static void choose(wxChoice* choice, int index);
    static void spinUp(CompactSpinButton* spin);
    static void spinDown(CompactSpinButton* spin);

    std::string runLogText() const;
    int publications() const;  // "Wrote Values" lines so far
    std::string sectionBytes() const;
    // Runs the event loop until the condition holds or the time is up.
    static bool waitFor(const std::function<bool()>& condition, int timeoutMs = 60000);
    static void pumpEvents(int milliseconds);

    EnhancementState state;
    PublicationOutputs outputs;
    ControlFrame* frame = nullptr;
    std::string sectionName;
    std::string workDir;

private:
    std::unique_ptr<TemporaryWorkDir> workDir_;
};

class ExperimentFrameTest : public FrameTest {
protected:
    bool experimentMode() const override { return true; }
};

int countOf(const std::string& text, const std::string& what);

// What the shown chooser was: its mode and filter.
struct ShownChooser {
    bool saving = false;
    bool overwritePrompt = false;
    wxString wildcard;
};

// The chooser's answer: the full path set as the operator's choice. GTK selects a file of another
// folder only once that folder is loaded, so this waits (with a generous bound) until the dialog's own
// full path names it, as it does when the operator accepts.
class ChooseFile : public wxExpectModalBase<wxFileDialog, ChooseFile> {
public:
    explicit ChooseFile(const std::string& path, int id = wxID_OK, ShownChooser* shown = nullptr)
        : path_(path), id_(id), shown_(shown) {}

protected:
    int OnInvoked(wxFileDialog* dialog) const override {
        if (shown_) *shown_ = {dialog->HasFlag(wxFD_SAVE), dialog->HasFlag(wxFD_OVERWRITE_PROMPT), dialog->GetWildcard()};
        dialog->SetPath(path_);
        wxStopWatch watch;
        while (dialog->GetPath() != path_ && watch.Time() < 10000) {
            wxYield();
            wxMilliSleep(5);
        }
        return id_;
    }

private:
    wxString path_;
    int id_;
    ShownChooser* shown_;
};


}  // namespace kova::test
