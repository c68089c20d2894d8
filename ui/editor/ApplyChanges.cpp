/*
 * Publishes the edited weights, then refreshes the cell panels.
 */
#include "ui/editor/ApplyChanges.h"

#include "ui/editor/MatrixCellPanel.h"

namespace kova {

void applyChanges(MatrixEditorHost& frame) {
    // Runs in experiment mode too; only the redraw is skipped there.
    frame.publish();
    refreshCellViews(frame);
}

void refreshCellViews(MatrixEditorHost& frame) {
    if (frame.editedState().experimentMode) return;
    // Positions without a panel are passed over.
    for (int column = 0; column < kWindowSize; ++column)
        for (int row = 0; row < kWindowSize; ++row)
            if (MatrixCellPanel* panel = frame.cellPanelAt(column, row)) panel->refreshCell();
}

}  // namespace kova
