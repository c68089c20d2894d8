// The apply sequence through which most changes take effect: publish the weights, then redraw the
// 64 cell editors.
#pragma once

namespace kova {

class ControlFrame;

void applyChanges(ControlFrame& frame);
// Redraws every cell editor, column by column; does nothing in experiment mode (there are none).
void refreshCellViews(ControlFrame& frame);

}  // namespace kova
