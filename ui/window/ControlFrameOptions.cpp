// The option check boxes: each copies its state into its field, then publishes, redraws or logs as
// its switch requires.
#include "ui/editor/ApplyChanges.h"
#include "core/publish/Publisher.h"
#include "ui/window/ControlFrame.h"

namespace kova {

void ControlFrame::onZeroUnmodifiedToggled(wxCommandEvent&) {
    state_.zeroUnmodified = zeroUnmodifiedCheck->GetValue();
    applyChanges(*this);
}

// Takes effect at the next edit; nothing to publish.
void ControlFrame::onChangeBothToggled(wxCommandEvent&) { state_.changeBoth = changeBothCheck->GetValue(); }

// The chroma switch is in the block's header only: the cell editors show nothing of it.
void ControlFrame::onEnhanceChromaToggled(wxCommandEvent&) {
    state_.enhanceChroma = enhanceChromaCheck->GetValue();
    publish();
}

void ControlFrame::onLoggingToggled(wxCommandEvent&) {
    state_.loggingEnabled = loggingCheck->GetValue();
    outputs_.runLog.print("Logging turned to %d\n", state_.loggingEnabled ? 1 : 0);
}

// Publishes at once into the newly chosen destination.
void ControlFrame::onSharedMemoryToggled(wxCommandEvent&) {
    state_.writeToSharedMemory = writeSharedCheck->GetValue();
    publish();
}

void ControlFrame::onSmoothedModeToggled(wxCommandEvent&) {
    state_.smoothedMode = smoothedCheck->GetValue();
    levelBox->SetLabel(state_.smoothedMode ? "Enhancement (k)" : "Enhancement (L)");
    if (state_.loggingEnabled)
        outputs_.runLog.print("Multiplying \"set\" values by lambda (\"smoothed\" mode) turned to: %d\n",
                           state_.smoothedMode ? 1 : 0);
    applyChanges(*this);
}

}  // namespace kova
