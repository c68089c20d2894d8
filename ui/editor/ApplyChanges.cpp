#include "ui/editor/ApplyChanges.h"

#include "ui/editor/MatrixCellPanel.h"
#include "core/publish/Publisher.h"
#include "ui/window/ControlFrame.h"

namespace kova {

void applyChanges(ControlFrame& frame) {
    publishWeights(frame.state);
    refreshCellViews(frame);
}

void refreshCellViews(ControlFrame& frame) {
    if (frame.state.experimentMode) return;
    for (auto& columnPanels : frame.cellPanels)
        for (MatrixCellPanel* panel : columnPanels)
            if (panel) panel->refreshCell();
}

}  // namespace kova
