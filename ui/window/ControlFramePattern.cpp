// Whole-matrix commands, the shift pad, the partial-enhancement region, the display mode and the
// edit-target toggle.
#include <optional>

#include "core/state/DefaultPattern.h"
#include "ui/editor/ApplyChanges.h"
#include "core/publish/Publisher.h"
#include "ui/window/ControlFrame.h"
#include "core/commands/PatternCommands.h"
#include "core/commands/RegionFields.h"

namespace kova {

void ControlFrame::onDefaultPattern(wxCommandEvent&) {
    applyDefaultPattern(state_);
    applyChanges(*this);
}

void ControlFrame::onClearMatrix(wxCommandEvent&) {
    clearMatrix(state_);
    applyChanges(*this);
}

void ControlFrame::onMatchMatrices(wxCommandEvent&) {
    matchMatrices(state_);
    applyChanges(*this);
}

namespace {

// The shift pad: each button's moves in order. A diagonal is two complete single shifts, each
// published.
struct ShiftButton {
    int id;
    ShiftDirection first;
    std::optional<ShiftDirection> second;
};
constexpr ShiftButton kShiftPad[] = {
    {FrameId::shiftUp, ShiftDirection::up, {}},
    {FrameId::shiftDown, ShiftDirection::down, {}},
    {FrameId::shiftLeft, ShiftDirection::left, {}},
    {FrameId::shiftRight, ShiftDirection::right, {}},
    {FrameId::shiftUpRight, ShiftDirection::up, ShiftDirection::right},
    {FrameId::shiftUpLeft, ShiftDirection::up, ShiftDirection::left},
    {FrameId::shiftDownRight, ShiftDirection::down, ShiftDirection::right},
    {FrameId::shiftDownLeft, ShiftDirection::down, ShiftDirection::left},
};

}  // namespace

void ControlFrame::onShiftPad(wxCommandEvent& event) {
    for (const ShiftButton& button : kShiftPad) {
        if (button.id != event.GetId()) continue;
        shiftPattern(state_, button.first);
        applyChanges(*this);
        if (!button.second) return;
        shiftPattern(state_, *button.second);
        applyChanges(*this);
        return;
    }
    event.Skip();  // another control's id within the pad's range
}

void ControlFrame::onRedefine(wxCommandEvent&) {
    redefineWindow(state_);
    applyChanges(*this);
}

void ControlFrame::onRestoreWindow(wxCommandEvent&) {
    restoreWindow(state_);
    applyChanges(*this);
}

void ControlFrame::onCornerModeSelected(wxCommandEvent&) {
    selectRadio(cornerRadio, ringRadio);
    state_.partialMode = cornerChoice->GetSelection();
    publish();
}

void ControlFrame::onRingModeSelected(wxCommandEvent&) {
    selectRadio(ringRadio, cornerRadio);
    state_.partialMode = kRingMode;
    publish();
}

// Choosing a corner alone changes no field: the corner takes effect at the next change of x or y.
void ControlFrame::onRegionFieldsChanged(wxCommandEvent&) {
    if (!state_.controlsReady) return;
    const RegionRadio radio =
        applyRegionFields(state_, splitYField->GetValue().utf8_string(), splitXField->GetValue().utf8_string(),
                          ringWidthField->GetValue().utf8_string(), cornerChoice->GetSelection());
    if (radio == RegionRadio::corner) selectRadio(cornerRadio, ringRadio);
    if (radio == RegionRadio::ring) selectRadio(ringRadio, cornerRadio);
    publish();
}

// The two display radio buttons form one group, so the one now on names the mode. The display mode
// does not enter the weights: redraw only.
void ControlFrame::onDisplayModeSelected(wxCommandEvent&) {
    state_.symbolicDisplay = symbolicRadio->GetValue();
    refreshCellViews(*this);
}

// The weights do not depend on which matrix is edited: redraw only.
void ControlFrame::onToggleEditTarget(wxCommandEvent&) {
    state_.editTarget = otherMatrix(state_.editTarget);
    const bool intra = state_.editTarget == kIntra;
    SetTitle(intra ? kIntraTitle : kInterTitle);
    editToggleButton->SetLabel(intra ? "Edit Inter" : "Edit Intra");
    refreshCellViews(*this);
}

}  // namespace kova
