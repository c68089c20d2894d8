// Whole-matrix commands, the shift pad, the partial-enhancement region, the display mode and the
// edit-target toggle.
#include "core/state/DefaultPattern.h"
#include "ui/editor/ApplyChanges.h"
#include "core/publish/Publisher.h"
#include "ui/window/ControlFrame.h"
#include "core/commands/PatternCommands.h"
#include "core/commands/RegionFields.h"

namespace kova {

void ControlFrame::onDefaultPattern(wxCommandEvent&) {
    applyDefaultPattern(state);
    applyChanges(*this);
}

void ControlFrame::onClearMatrix(wxCommandEvent&) {
    clearMatrix(state);
    applyChanges(*this);
}

void ControlFrame::onMatchMatrices(wxCommandEvent&) {
    matchMatrices(state);
    applyChanges(*this);
}

void ControlFrame::onShiftUp(wxCommandEvent&) {
    shiftPattern(state, ShiftDirection::up);
    applyChanges(*this);
}

void ControlFrame::onShiftDown(wxCommandEvent&) {
    shiftPattern(state, ShiftDirection::down);
    applyChanges(*this);
}

void ControlFrame::onShiftLeft(wxCommandEvent&) {
    shiftPattern(state, ShiftDirection::left);
    applyChanges(*this);
}

void ControlFrame::onShiftRight(wxCommandEvent&) {
    shiftPattern(state, ShiftDirection::right);
    applyChanges(*this);
}

// A diagonal move is two complete single shifts, each published.
void ControlFrame::onShiftUpRight(wxCommandEvent& event) {
    onShiftUp(event);
    onShiftRight(event);
}

void ControlFrame::onShiftUpLeft(wxCommandEvent& event) {
    onShiftUp(event);
    onShiftLeft(event);
}

void ControlFrame::onShiftDownRight(wxCommandEvent& event) {
    onShiftDown(event);
    onShiftRight(event);
}

void ControlFrame::onShiftDownLeft(wxCommandEvent& event) {
    onShiftDown(event);
    onShiftLeft(event);
}

void ControlFrame::onRedefine(wxCommandEvent&) {
    redefineWindow(state);
    applyChanges(*this);
}

void ControlFrame::onRestoreWindow(wxCommandEvent&) {
    restoreWindow(state);
    applyChanges(*this);
}

void ControlFrame::onCornerModeSelected(wxCommandEvent&) {
    selectRadio(cornerRadio, ringRadio);
    state.partialMode = cornerChoice->GetSelection();
    publish();
}

void ControlFrame::onRingModeSelected(wxCommandEvent&) {
    selectRadio(ringRadio, cornerRadio);
    state.partialMode = kRingMode;
    publish();
}

// Choosing a corner alone changes no field: the corner takes effect at the next change of x or y.
void ControlFrame::onRegionFieldsChanged(wxCommandEvent&) {
    if (!state.controlsReady) return;
    const RegionRadio radio =
        applyRegionFields(state, splitYField->GetValue().utf8_string(), splitXField->GetValue().utf8_string(),
                          ringWidthField->GetValue().utf8_string(), cornerChoice->GetSelection());
    if (radio == RegionRadio::corner) selectRadio(cornerRadio, ringRadio);
    if (radio == RegionRadio::ring) selectRadio(ringRadio, cornerRadio);
    publish();
}

// The two display radio buttons form one group, so the one now on names the mode. The display mode
// does not enter the weights: redraw only.
void ControlFrame::onDisplayModeSelected(wxCommandEvent&) {
    state.symbolicDisplay = symbolicRadio->GetValue();
    refreshCellViews(*this);
}

// The weights do not depend on which matrix is edited: redraw only.
void ControlFrame::onToggleEditTarget(wxCommandEvent&) {
    state.editTarget = otherMatrix(state.editTarget);
    const bool intra = state.editTarget == kIntra;
    SetTitle(intra ? kIntraTitle : kInterTitle);
    editToggleButton->SetLabel(intra ? "Edit Inter" : "Edit Intra");
    refreshCellViews(*this);
}

}  // namespace kova
