// The apply sequence through which most changes take effect: publish the weights, then redraw the
// 64 cell editors.
#pragma once

#include "ui/editor/MatrixEditorHost.h"

namespace kova {

void applyChanges(MatrixEditorHost& frame);
// Redraws every cell editor, column by column; does nothing in experiment mode (there are none).
void refreshCellViews(MatrixEditorHost& frame);

}  // namespace kova
