// Construction and layout of the control window, and its event table.
#include "ui/window/ControlFrame.h"

#include <algorithm>
#include <cstdio>

#include <wx/display.h>
#include <wx/settings.h>
#include <wx/statusbr.h>

#include "ui/editor/MatrixCellPanel.h"
#include "ui/editor/MatrixPreview.h"
#include "ui/experiment/ExperimentPanel.h"
#include "core/publish/SharedSection.h"
#include "ui/window/CompactSpinButton.h"
#include "core/commands/Shortcuts.h"
#include "ui/window/Images.h"
#include "ui/window/NativeLook.h"
#include "ui/window/ProgramEnd.h"

namespace kova {

// clang-format off
wxBEGIN_EVENT_TABLE(ControlFrame, wxFrame)
    EVT_BUTTON(FrameId::editToggle, ControlFrame::onToggleEditTarget)
    EVT_RADIOBUTTON(FrameId::actualValues, ControlFrame::onDisplayModeSelected)
    EVT_RADIOBUTTON(FrameId::symbolic, ControlFrame::onDisplayModeSelected)
    EVT_SPIN_UP(FrameId::coarseLevel, ControlFrame::onLevelSpin)
    EVT_SPIN_DOWN(FrameId::coarseLevel, ControlFrame::onLevelSpin)
    EVT_SPIN_UP(FrameId::fineLevel, ControlFrame::onLevelSpin)
    EVT_SPIN_DOWN(FrameId::fineLevel, ControlFrame::onLevelSpin)
    EVT_BUTTON(FrameId::clearMatrix, ControlFrame::onClearMatrix)
    EVT_BUTTON(FrameId::matchMatrices, ControlFrame::onMatchMatrices)
    EVT_BUTTON(FrameId::defaultPattern, ControlFrame::onDefaultPattern)
    EVT_CHECKBOX(FrameId::zeroUnmodified, ControlFrame::onZeroUnmodifiedToggled)
    EVT_CHECKBOX(FrameId::logging, ControlFrame::onLoggingToggled)
    EVT_CHECKBOX(FrameId::changeBoth, ControlFrame::onChangeBothToggled)
    EVT_CHECKBOX(FrameId::enhanceChroma, ControlFrame::onEnhanceChromaToggled)
    EVT_CHECKBOX(FrameId::writeSharedOrCorner, ControlFrame::onSharedMemoryToggled)
    EVT_RADIOBUTTON(FrameId::writeSharedOrCorner, ControlFrame::onCornerModeSelected)
    EVT_CHECKBOX(FrameId::smoothedOrRing, ControlFrame::onSmoothedModeToggled)
    EVT_RADIOBUTTON(FrameId::smoothedOrRing, ControlFrame::onRingModeSelected)
    EVT_BUTTON(FrameId::loadMatrix, ControlFrame::onLoadMatrix)
    EVT_BUTTON(FrameId::saveMatrix, ControlFrame::onSaveMatrix)
    EVT_BUTTON(FrameId::loadSetup, ControlFrame::onLoadSetup)
    EVT_BUTTON(FrameId::saveSetup, ControlFrame::onSaveSetup)
    EVT_BUTTON(FrameId::redefine, ControlFrame::onRedefine)
    EVT_BUTTON(FrameId::restoreWindow, ControlFrame::onRestoreWindow)
    // The shift pad's ids run from shiftUp to shiftDownLeft; its table tells the buttons apart.
    EVT_COMMAND_RANGE(FrameId::shiftUp, FrameId::shiftDownLeft, wxEVT_BUTTON, ControlFrame::onShiftPad)
    EVT_TEXT(FrameId::splitY, ControlFrame::onRegionFieldsChanged)
    EVT_TEXT(FrameId::splitX, ControlFrame::onRegionFieldsChanged)
    EVT_TEXT(FrameId::ringWidth, ControlFrame::onRegionFieldsChanged)
    EVT_CHOICE(FrameId::corner, ControlFrame::onRegionFieldsChanged)
wxEND_EVENT_TABLE()
// clang-format on

namespace {

wxColour buttonFace() { return wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE); }

}  // namespace

// The chosen button is set last, so the pair ends with it on whatever the toolkit made of
// switching the other one off.
void selectRadio(wxRadioButton* on, wxRadioButton* off) {
    off->SetValue(false);
    on->SetValue(true);
}

void ControlFrame::openAtStartup() {
    Show(true);
    SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE));
    // The panel covers the frame's client area, so colouring the frame alone would not show.
    content->SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE));
    Refresh(true);
}

// SetValue on a text field raises its text event even when the text stays the same, so the region
// handler reads the fields and publishes as after typing; SetValue on the radio buttons and
// SetSelection on the choice raise none.
void ControlFrame::applyLayoutStep(const LayoutStep& step) {
    // The length is passed along, so the text need not end in a null character. Bytes that are not
    // valid UTF-8 give an empty string.
    const wxString text = wxString::FromUTF8(step.text.data(), step.text.size());
    switch (step.action) {
        case LayoutAction::setSplitY: splitYField->SetValue(text); break;
        case LayoutAction::setSplitX: splitXField->SetValue(text); break;
        case LayoutAction::setRingWidth: ringWidthField->SetValue(text); break;
        case LayoutAction::selectRing: selectRadio(ringRadio, cornerRadio); break;
        case LayoutAction::selectCorner: selectRadio(cornerRadio, ringRadio); break;
        // The corner is an index into the list made in createRegionControls: 0 is Top Left, 3 is
        // Bottom Right.
        case LayoutAction::chooseCorner: cornerChoice->SetSelection(step.corner); break;
    }
}

// Without an experiment panel there is no run to end, and the cause is dropped.
void ControlFrame::noteRunEndCause(const std::string& cause) {
    if (experimentPanel) experimentPanel->setRunEndCause(cause);
}

// Unlike onClose, this neither asks nor destroys the window; of the possible endings only lost
// records need anything more done.
void ControlFrame::endWithoutDisplay() {
    if (experimentPanel && experimentPanel->endRunWithoutDisplay(kEndedByDisplayLost) == ExperimentPanel::Ending::recordsLost)
        noteRecordsLost();
}

// Builds the window in an order the later steps rely on: first the panel that parents the
// controls, then the run log and the notices, then the controls, their starting values, the
// measured extent and the fit to the screen. The remote link and the timers come after that,
// because their callbacks work on the finished window. The style has no resize border and no
// maximize box, so the user cannot change the size; fitToWorkArea sets it.
ControlFrame::ControlFrame(EnhancementState& state, PublicationOutputs& outputs)
    : wxFrame(nullptr, wxID_ANY, kIntraTitle, wxPoint(0, 0), kFrameSize,
              wxCAPTION | wxSYSTEM_MENU | wxMINIMIZE_BOX | wxCLOSE_BOX, "frame"),
      state_(state),
      outputs_(outputs) {
    applyCompactLook(this);
    // Every control lies on one panel, which scrolls when the window does not fit the screen's work
    // area (a doubled screen scale on a 1080-line screen): then every control can still be reached.
    content = new wxScrolledWindow(this, wxID_ANY, wxPoint(0, 0), GetClientSize(),
                                   wxTAB_TRAVERSAL | wxHSCROLL | wxVSCROLL);
    content->SetBackgroundColour(buttonFace());
    // No scrolling until fitToWorkArea has measured the controls and knows whether the window must
    // be cut.
    content->SetScrollRate(0, 0);
    keepScrollbarsShown(content);
    if (state_.experimentMode) experimentPanel = new ExperimentPanel(this);
    frameIcon.CopyFromBitmap(wxBitmap(images::pencilIconXpm));
    runLogPath_ = outputs_.runLog.openForNow();
    // The run log holds its listed lines only: what the operator must know goes to the status line
    // (and standard error; the section's refusal was said there when it was refused).
    if (const std::string warning = driveFolderWarning(); !warning.empty()) {
        std::fputs(warning.c_str(), stderr);
        // The status line gets the first line of the warning only. Without a line break find
        // returns npos, and substr keeps the whole text.
        setFolderNotice(warning.substr(0, warning.find('\n')));
    }
    if (!outputs_.sectionRefusal.empty()) setSectionNotice(outputs_.sectionRefusal);
    // An empty handle means there is no section that another editor could share.
    if (outputs_.sectionHandle) {
        const std::string shared = secondEditorWarning(*outputs_.sectionHandle);
        if (!shared.empty()) {
            std::fprintf(stderr, "%s\n", shared.c_str());
            setSectionNotice(shared);
        }
    }

    // These four calls create every window that the colour loop, the tooltips and
    // setStartingStates use through plain pointers, so they have to come before those.
    createBoxesAndLevelControls();
    createRegionControls();
    createButtons();
    createViewAndColumnControls();
    for (wxWindow* window :
         std::initializer_list<wxWindow*>{levelBox, filterBox, partialBox, intraPreviewBox, interPreviewBox, viewBox,
                                          levelPointLabel, splitYLabel, splitXLabel, ringWidthLabel, levelIntegerLabel,
                                          levelFractionLabel, levelSignLabel})
        window->SetBackgroundColour(buttonFace());
    // Not on smoothedCheck: under GTK a background colour on a check box paints over its checked
    // fill, so a ticked "Apply to \"Set\"" would look unticked.

    if (!state_.experimentMode) createCellPanels();
    Bind(wxEVT_CHAR_HOOK, &ControlFrame::onShortcutKey, this);
    coarseLevelSpin->SetToolTip(wxString("Coarse step of L: ") + kCoarseLevelKeys + " anywhere in the window");
    fineLevelSpin->SetToolTip(wxString("Fine step of L (0.1): ") + kFineLevelKeys + " anywhere in the window");
    SetIcon(frameIcon);
    setStartingStates();
    // Union with the empty starting rectangle yields the first child's own rectangle; after that
    // it grows. A control created on the panel below this point would not count towards the
    // scrolled area.
    for (wxWindow* child : content->GetChildren()) contentExtent_.Union(child->GetRect());
    fitToWorkArea();
    // Set once every control exists and shows its starting value, and before the remote link and
    // the timers can call in.
    state_.controlsReady = true;
    connectRemoteControl();
    startWatch();
    startDisplayWatch();
    Bind(wxEVT_CLOSE_WINDOW, &ControlFrame::onClose, this);
}

void ControlFrame::onClose(wxCloseEvent& event) {
    if (experimentPanel) {
        // A question makes sense only while the close can still be refused: not for a forced
        // close, and not when a signal asked for it.
        const bool mayAsk = event.CanVeto() && closingSignal() == 0;
        switch (experimentPanel->endRun(mayAsk)) {
            case ExperimentPanel::Ending::keepOpen: event.Veto(); return;
            // Lost records do not keep the window open: they are noted, and the close goes on to
            // Destroy().
            case ExperimentPanel::Ending::recordsLost: noteRecordsLost(); break;
            case ExperimentPanel::Ending::closed: break;
        }
    }
    // Destroy() defers the deletion of a top-level window until pending events are done, so the
    // frame outlives this handler; the destructor runs later.
    Destroy();
}

// Chooses between the full size without scrolling and a size cut to the work area with scrolling.
// On a work area of 960 by 516, with no status bar and a scroll bar 15 wide, the wanted 888 by 735
// is too tall: the window becomes min(888 + 15, 960) = 903 by min(735, 516) = 516, and the content
// scrolls in steps of 10.
void ControlFrame::fitToWorkArea() {
    const int display = wxDisplay::GetFromWindow(this);
    // A window that lies on no display is measured against display 0.
    const wxRect work = wxDisplay(display == wxNOT_FOUND ? 0u : static_cast<unsigned>(display)).GetClientArea();
    // GetRight() and GetBottom() name the last pixel inside the rectangle, hence the + 1: viewBox,
    // at x 392 and 489 wide, ends at pixel 880 and needs an extent of 881.
    const wxSize extent(contentExtent_.GetRight() + 1, contentExtent_.GetBottom() + 1);
    // The status bar takes its height from the client area, so the window grows by that much to
    // keep the controls' room. Until there is a status bar, nothing is added.
    const wxSize wanted = kFrameSize + wxSize(0, GetStatusBar() ? GetStatusBar()->GetSize().y : 0);
    const bool fits = wanted.x <= work.width && wanted.y <= work.height;
    content->SetVirtualSize(extent);
    // A rate of 0 switches scrolling off in that direction. Both directions are switched together,
    // even when only one is too small.
    content->SetScrollRate(fits ? 0 : kScrollStep, fits ? 0 : kScrollStep);
    // Cut to the work area, with room for the vertical scroll bar where the width allows it.
    const int bar = wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, this);
    // GetMetric returns -1 for a metric the platform does not know; max turns that into no extra
    // width.
    SetSize(fits ? wanted : wxSize(std::min(wanted.x + std::max(bar, 0), work.width), std::min(wanted.y, work.height)));
    // A window that fits stays where it is; a cut one moves to the work area's corner only if part
    // of it would lie outside.
    if (!fits && !work.Contains(GetRect())) Move(work.GetPosition());
}

ControlFrame::~ControlFrame() {
    // The timers stop first, so that no tick can reach the run log or the section while they are
    // being closed.
    watchTimer.Stop();
    lookTimer.Stop();
    outputs_.runLog.close();
    // The outputs belong to the application and outlive the window, so the log and the section are
    // let go here explicitly instead of with the frame's members.
    outputs_.sectionHandle.reset();
    // The event loop's watch goes before the link whose socket it watches, and before the handler
    // it would call.
    remoteSource_.reset();
}

// The group boxes and the level controls, at the window's fixed positions.
void ControlFrame::createBoxesAndLevelControls() {
    // The boxes are siblings of the controls drawn inside them, not their parents. Every position
    // therefore counts from the panel's corner, and the constructor's measuring loop over the
    // panel's direct children sees each control.
    levelBox = new wxStaticBox(content, wxID_ANY, "Enhancement (L)", wxPoint(1, 510), wxSize(134, 68),
                               wxTRANSPARENT_WINDOW);
    partialBox = new wxStaticBox(content, wxID_ANY, "Partial Enhance", wxPoint(1, 580), wxSize(134, 120),
                                 wxTRANSPARENT_WINDOW);
    filterBox = new wxStaticBox(content, wxID_ANY, "\"Filter\"", wxPoint(139, 520), wxSize(145, 180),
                                wxTRANSPARENT_WINDOW);
    intraPreviewBox = new wxStaticBox(content, wxID_ANY, "Intra Preview", wxPoint(392, 523), wxSize(245, 130),
                                      wxTRANSPARENT_WINDOW);
    interPreviewBox = new wxStaticBox(content, wxID_ANY, "Inter Preview", wxPoint(636, 523), wxSize(245, 130),
                                      wxTRANSPARENT_WINDOW);
    viewBox = new wxStaticBox(content, wxID_ANY, "", wxPoint(392, 644), wxSize(489, 34), wxTRANSPARENT_WINDOW);
    // The level reads from left to right as sign (x 7), integer (48), point (87) and fraction
    // (96); the coarse spin stands right after the integer and the fine spin right after the
    // fraction. The ids are what onLevelSpin's table entries are bound to.
    coarseLevelSpin = new CompactSpinButton(content, FrameId::coarseLevel, wxPoint(60, 530), wxSize(15, -1));
    fineLevelSpin = new CompactSpinButton(content, FrameId::fineLevel, wxPoint(108, 530), wxSize(15, -1));
    levelIntegerLabel = new wxStaticText(content, wxID_ANY, "1", wxPoint(48, 530));
    levelFractionLabel = new wxStaticText(content, wxID_ANY, "0", wxPoint(96, 530));
    levelSignLabel = new wxStaticText(content, wxID_ANY, "+", wxPoint(7, 530));
    // Shares its id with ringRadio. The event table separates them by event type, check box
    // against radio button, so finding a window by this id alone would be ambiguous.
    smoothedCheck = new wxCheckBox(content, FrameId::smoothedOrRing, "Apply to \"Set\"", wxPoint(7, 556));
    levelPointLabel = new wxStaticText(content, wxID_ANY, ".", wxPoint(87, 533));
}

// Rows 14 to 27: the bottom check boxes, the region captions, radio buttons, fields and choice.
void ControlFrame::createRegionControls() {
    loggingCheck = new wxCheckBox(content, FrameId::logging, "Logging", wxPoint(295, 685));
    zeroUnmodifiedCheck = new wxCheckBox(content, FrameId::zeroUnmodified, "Make Unmodified Coefficients Zero",
                                         wxPoint(378, 685));
    enhanceChromaCheck = new wxCheckBox(content, FrameId::enhanceChroma, "Enhance Chroma", wxPoint(585, 685));
    changeBothCheck = new wxCheckBox(content, FrameId::changeBoth, "Change Both", wxPoint(785, 657));
    // Has the same id as cornerRadio, again told apart by event type only.
    writeSharedCheck = new wxCheckBox(content, FrameId::writeSharedOrCorner, "Write Values to Shared Memory",
                                      wxPoint(705, 685));
    splitYLabel = new wxStaticText(content, wxID_ANY, "y:", wxPoint(80, 614), wxSize(15, 20), wxTRANSPARENT_WINDOW);
    splitXLabel = new wxStaticText(content, wxID_ANY, "x:", wxPoint(25, 614), wxSize(15, 20), wxTRANSPARENT_WINDOW);
    ringWidthLabel = new wxStaticText(content, wxID_ANY, "Width:", wxPoint(25, 677), wxSize(39, 20),
                                      wxTRANSPARENT_WINDOW);
    // GTK cannot switch off a radio button that is alone in its group, so each pair forms a group;
    // the handlers still pair them by hand.
    cornerRadio = new wxRadioButton(content, FrameId::writeSharedOrCorner, "Cornering/Split:", wxPoint(5, 595),
                                    wxDefaultSize, wxRB_GROUP);
    // Without wxRB_GROUP it joins the group that cornerRadio opened, so no other radio button may
    // be created between the two.
    ringRadio = new wxRadioButton(content, FrameId::smoothedOrRing, "\"Ring\":", wxPoint(5, 660));
    splitYField = new wxTextCtrl(content, FrameId::splitY, "0", wxPoint(95, 610), wxSize(25, 20));
    splitXField = new wxTextCtrl(content, FrameId::splitX, "0", wxPoint(40, 610), wxSize(25, 20));
    ringWidthField = new wxTextCtrl(content, FrameId::ringWidth, "0", wxPoint(65, 673), wxSize(25, 20));
    // The order matters, because applyLayoutStep selects by number; the count of 4 passed below
    // has to follow this list.
    const wxString corners[] = {"Top Left", "Top Right", "Bottom Left", "Bottom Right"};
    cornerChoice = new wxChoice(content, FrameId::corner, wxPoint(40, 635), wxDefaultSize, 4, corners);
    // A new choice has nothing selected until this call.
    cornerChoice->SetSelection(0);
}

// Rows 28 to 38: the shift pad and the edit-target toggle.
void ControlFrame::createButtons() {
    redefineButton = new wxButton(content, FrameId::redefine, "Redefine", wxPoint(144, 665), wxSize(68, -1));
    // Not to be confused with resetButton, which has the same caption: this one sends
    // restoreWindow, the other clearMatrix.
    filterResetButton = new wxButton(content, FrameId::restoreWindow, "Reset", wxPoint(212, 665), wxSize(68, -1));
    auto arrow = [this](int id, const char* const* xpm, int x, int y) {
        return new wxBitmapButton(content, id, wxBitmap(xpm), wxPoint(x, y), wxDefaultSize, wxBU_AUTODRAW);
    };
    // The pad is a 3 by 3 grid with a step of 40 from (151, 535) and an empty centre. All eight
    // ids lie in the range the event table gives to onShiftPad, 5430 to 5500; another button with
    // an id in that range would land there too.
    shiftUpButton = arrow(FrameId::shiftUp, images::arrowUpXpm, 191, 535);
    shiftDownButton = arrow(FrameId::shiftDown, images::arrowDownXpm, 191, 615);
    shiftLeftButton = arrow(FrameId::shiftLeft, images::arrowLeftXpm, 151, 575);
    shiftRightButton = arrow(FrameId::shiftRight, images::arrowRightXpm, 231, 575);
    shiftUpRightButton = arrow(FrameId::shiftUpRight, images::arrowUpRightXpm, 231, 535);
    shiftUpLeftButton = arrow(FrameId::shiftUpLeft, images::arrowUpLeftXpm, 151, 535);
    shiftDownRightButton = arrow(FrameId::shiftDownRight, images::arrowDownRightXpm, 231, 615);
    shiftDownLeftButton = arrow(FrameId::shiftDownLeft, images::arrowDownLeftXpm, 151, 615);
    // The caption names the matrix a press would switch to, matching the Intra title the frame
    // starts with.
    editToggleButton = new wxButton(content, FrameId::editToggle, "Edit Inter", wxPoint(600, 655), wxSize(165, 20));
}

// Rows 39 to 47: the display radio buttons and the button column.
void ControlFrame::createViewAndColumnControls() {
    // Opens a second group; without the flag these two would join the corner and ring pair, and
    // choosing a display mode would switch the region mode off.
    symbolicRadio = new wxRadioButton(content, FrameId::symbolic, "Symbolic", wxPoint(420, 658), wxDefaultSize,
                                      wxRB_GROUP);
    actualValuesRadio = new wxRadioButton(content, FrameId::actualValues, "Actual Values", wxPoint(500, 658));
    // Only the caption, id and row vary, so the column stays aligned. At a height of 24, rows need
    // to be about 24 pixels apart.
    auto columnButton = [this](int id, const char* label, int y) {
        return new wxButton(content, id, label, wxPoint(292, y), wxSize(90, 24));
    };
    defaultButton = columnButton(FrameId::defaultPattern, "Default", 510);
    resetButton = columnButton(FrameId::clearMatrix, "Reset", 534);
    matchButton = columnButton(FrameId::matchMatrices, "Match", 559);
    loadMatrixButton = columnButton(FrameId::loadMatrix, "Load Matrix", 582);
    saveMatrixButton = columnButton(FrameId::saveMatrix, "Save Matrix", 606);
    loadSetupButton = columnButton(FrameId::loadSetup, "Load Setup", 630);
    saveSetupButton = columnButton(FrameId::saveSetup, "Save Setup", 654);
}

// The previews are made before the cell editors, which reach them through previewOf(). In
// experiment mode this is not called, and the previews and the cell array stay null.
void ControlFrame::createCellPanels() {
    // The label area of each preview box, inside its frame line.
    intraPreview = new MatrixPreview(content, wxRect(427, 540, 207, 97));
    interPreview = new MatrixPreview(content, wxRect(672, 540, 206, 97));
    // The array counts from 0, while the editors are given numbers from 1: column 2, row 1 becomes
    // editor (3, 2) at (220, 63). The last row starts at 441, and with a step of 63 the grid's
    // rows end at 504, above the boxes that begin at 510.
    for (int column = 0; column < kWindowSize; ++column)
        for (int row = 0; row < kWindowSize; ++row)
            cellPanels[column][row] = new MatrixCellPanel(this, column + 1, row + 1, 110 * column, 63 * row);
}

// SetValue on check boxes and radio buttons raises no event, so no handler runs here.
void ControlFrame::setStartingStates() {
    // Copies from the state to the controls only; nothing is written back or published here.
    zeroUnmodifiedCheck->SetValue(state_.zeroUnmodified);
    changeBothCheck->SetValue(state_.changeBoth);
    enhanceChromaCheck->SetValue(state_.enhanceChroma);
    loggingCheck->SetValue(state_.loggingEnabled);
    // The corner mode starts selected without a look at the state, and smoothedCheck keeps the
    // unticked state it was created with.
    selectRadio(cornerRadio, ringRadio);
    if (state_.symbolicDisplay)
        selectRadio(symbolicRadio, actualValuesRadio);
    else
        selectRadio(actualValuesRadio, symbolicRadio);
    writeSharedCheck->SetValue(state_.writeToSharedMemory);
}

}  // namespace kova
