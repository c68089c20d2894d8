// Level stepping: the two spin buttons step L through the core, then the trial record (experiment
// mode), the level labels and the apply sequence follow.
#include "ui/editor/ApplyChanges.h"
#include "ui/experiment/ExperimentPanel.h"
#include "ui/window/ControlFrame.h"
#include "core/commands/LevelStepping.h"

namespace kova {

void ControlFrame::onCoarseLevelUp(wxSpinEvent&) {
    finishLevelStep(coarseStep(state, StepDirection::up, experimentState.clipIndex));
}

void ControlFrame::onCoarseLevelDown(wxSpinEvent&) {
    finishLevelStep(coarseStep(state, StepDirection::down, experimentState.clipIndex));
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
        if (reversal) experimentPanel->appendStatus(wxString::Format("Change in direction, Step Size is %d\n", state.stepSize));
        experimentPanel->writeTrialRecord();
    }
    updateLevelDisplay();
    applyChanges(*this);
}

void ControlFrame::updateLevelDisplay() {
    const LevelDisplayText text = levelDisplayText(state.levelL);
    levelIntegerLabel->SetLabel(text.integer);
    levelFractionLabel->SetLabel(text.fraction);
    levelSignLabel->SetLabel(text.sign);
}

}  // namespace kova
