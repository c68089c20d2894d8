// Level stepping: the two spin buttons step L through the core, then the trial record (experiment
// mode), the level labels and the apply sequence follow.
#include "ui/editor/ApplyChanges.h"
#include "ui/experiment/ExperimentPanel.h"
#include "ui/window/ControlFrame.h"
#include "core/commands/LevelStepping.h"
#include "core/commands/Shortcuts.h"

namespace kova {

void ControlFrame::onCoarseLevelUp(wxSpinEvent&) {
    finishLevelStep(coarseStep(state, experimentState.staircase, StepDirection::up, experimentState.clipIndex));
}

void ControlFrame::onCoarseLevelDown(wxSpinEvent&) {
    finishLevelStep(coarseStep(state, experimentState.staircase, StepDirection::down, experimentState.clipIndex));
}

void ControlFrame::onFineLevelUp(wxSpinEvent&) {
    fineStep(state, StepDirection::up);
    finishLevelStep(false);
}

void ControlFrame::onFineLevelDown(wxSpinEvent&) {
    fineStep(state, StepDirection::down);
    finishLevelStep(false);
}

// The status line names the step size the reversal left, which the step just taken already used.
void ControlFrame::finishLevelStep(bool reversal) {
    if (state.experimentMode && experimentPanel) {
        if (reversal) experimentPanel->appendStatus(wxString::Format("Change in direction, Step Size is %d\n", experimentState.staircase.stepSize));
        experimentPanel->writeTrialRecord();
    }
    updateLevelDisplay();
    applyChanges(*this);
}

namespace {

ShortcutKey shortcutKeyOf(int keyCode) {
    switch (keyCode) {
        case WXK_PAGEUP:
        case WXK_NUMPAD_PAGEUP: return ShortcutKey::pageUp;
        case WXK_PAGEDOWN:
        case WXK_NUMPAD_PAGEDOWN: return ShortcutKey::pageDown;
        case WXK_F5: return ShortcutKey::f5;
        case WXK_RETURN:
        case WXK_NUMPAD_ENTER: return ShortcutKey::enter;
        default: return ShortcutKey::other;
    }
}

}  // namespace

void ControlFrame::onShortcutKey(wxKeyEvent& event) {
    const KeyPress press{shortcutKeyOf(event.GetKeyCode()), event.ControlDown(), event.ShiftDown(), event.AltDown()};
    const bool inSubjectField = experimentPanel && experimentPanel->isSubjectField(wxWindow::FindFocus());
    const ShortcutAction action = shortcutFor(press, state.experimentMode && experimentPanel, inSubjectField);
    switch (action) {
        case ShortcutAction::none: event.Skip(); return;
        case ShortcutAction::coarseUp: {
            wxSpinEvent step(wxEVT_SPIN_UP, FrameId::coarseLevel);
            onCoarseLevelUp(step);
            return;
        }
        case ShortcutAction::coarseDown: {
            wxSpinEvent step(wxEVT_SPIN_DOWN, FrameId::coarseLevel);
            onCoarseLevelDown(step);
            return;
        }
        case ShortcutAction::fineUp: {
            wxSpinEvent step(wxEVT_SPIN_UP, FrameId::fineLevel);
            onFineLevelUp(step);
            return;
        }
        case ShortcutAction::fineDown: {
            wxSpinEvent step(wxEVT_SPIN_DOWN, FrameId::fineLevel);
            onFineLevelDown(step);
            return;
        }
        case ShortcutAction::proceed: experimentPanel->pressProceed(); return;
    }
}

void ControlFrame::updateLevelDisplay() {
    const LevelDisplayText text = levelDisplayText(state.levelL);
    levelIntegerLabel->SetLabel(text.integer);
    levelFractionLabel->SetLabel(text.fraction);
    levelSignLabel->SetLabel(text.sign);
}

}  // namespace kova
