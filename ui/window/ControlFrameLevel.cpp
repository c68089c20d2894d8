// Level stepping: the two spin buttons step L through the core, then the trial record (experiment
// mode), the level labels and the apply sequence follow.
#include "ui/editor/ApplyChanges.h"
#include "ui/experiment/ExperimentPanel.h"
#include "ui/window/ControlFrame.h"
#include "core/commands/LevelStepping.h"
#include "core/commands/Shortcuts.h"

namespace kova {

void ControlFrame::onLevelSpin(wxSpinEvent& event) {
    stepLevel(event.GetId(), event.GetEventType() == wxEVT_SPIN_UP ? StepDirection::up : StepDirection::down);
}

// Coarse steps are the staircase's (experiment mode) and may reverse it; fine steps never do.
void ControlFrame::stepLevel(int spinId, StepDirection direction) {
    if (spinId == FrameId::coarseLevel) {
        finishLevelStep(coarseStep(state_, experimentState_.staircase, direction, experimentState_.clipIndex));
        return;
    }
    fineStep(state_, direction);
    finishLevelStep(false);
}

// The status line names the step size the reversal left, which the step just taken already used.
void ControlFrame::finishLevelStep(bool reversal) {
    if (state_.experimentMode && experimentPanel) {
        if (reversal) experimentPanel->appendStatus(wxString::Format("Change in direction, Step Size is %d\n", experimentState_.staircase.stepSize));
        experimentPanel->writeTrialRecord();
    }
    updateLevelDisplay();
    applyChanges(*this);
}

namespace {

// The shortcuts that step the level: which spin, which way.
struct LevelShortcut {
    ShortcutAction action;
    int spinId;
    StepDirection direction;
};
constexpr LevelShortcut kLevelShortcuts[] = {
    {ShortcutAction::coarseUp, FrameId::coarseLevel, StepDirection::up},
    {ShortcutAction::coarseDown, FrameId::coarseLevel, StepDirection::down},
    {ShortcutAction::fineUp, FrameId::fineLevel, StepDirection::up},
    {ShortcutAction::fineDown, FrameId::fineLevel, StepDirection::down},
};

ShortcutKey shortcutKeyOf(int keyCode) {
    switch (keyCode) {
        case WXK_PAGEUP:
        case WXK_NUMPAD_PAGEUP: return ShortcutKey::pageUp;
        case WXK_PAGEDOWN:
        case WXK_NUMPAD_PAGEDOWN: return ShortcutKey::pageDown;
        case WXK_F5: return ShortcutKey::f5;
        case WXK_F6: return ShortcutKey::f6;
        case WXK_RETURN:
        case WXK_NUMPAD_ENTER: return ShortcutKey::enter;
        case WXK_SPACE: return ShortcutKey::space;
        default: return ShortcutKey::other;
    }
}

}  // namespace

void ControlFrame::onShortcutKey(wxKeyEvent& event) {
    const KeyPress press{shortcutKeyOf(event.GetKeyCode()), event.ControlDown(), event.ShiftDown(), event.AltDown()};
    const bool experiment = state_.experimentMode && experimentPanel;
    const ShortcutFocus focus = experiment ? experimentPanel->shortcutFocus(wxWindow::FindFocus()) : ShortcutFocus::other;
    const ShortcutAction action = shortcutFor(press, experiment, focus, experiment && experimentPanel->runStarted());
    if (action == ShortcutAction::none) {
        event.Skip();
        return;
    }
    if (action == ShortcutAction::swallow) return;
    if (action == ShortcutAction::proceed) {
        experimentPanel->pressProceed();
        return;
    }
    if (action == ShortcutAction::checkSetup) {
        experimentPanel->checkSetupAgain();
        return;
    }
    for (const LevelShortcut& shortcut : kLevelShortcuts)
        if (shortcut.action == action) stepLevel(shortcut.spinId, shortcut.direction);
}

void ControlFrame::updateLevelDisplay() {
    const LevelDisplayText text = levelDisplayText(state_.levelL);
    levelIntegerLabel->SetLabel(text.integer);
    levelFractionLabel->SetLabel(text.fraction);
    levelSignLabel->SetLabel(text.sign);
}

}  // namespace kova
