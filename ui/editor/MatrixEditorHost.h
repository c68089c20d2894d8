// What the matrix editor needs of the control window, handed to each cell editor when it is built:
// the state it edits, the two preview grids that show its labels, the one text editor the 64 cell
// editors share, and the grid of cell editors that the apply sequence redraws. The control window
// implements it; the editor sees no more of the window than this.
#pragma once

#include "core/state/EnhancementState.h"

class wxTextCtrl;
class wxWindow;

namespace kova {

class MatrixCellPanel;
class MatrixPreview;

class MatrixEditorHost {
public:
    // The window that holds the cell editors.
    virtual wxWindow* hostWindow() = 0;
    virtual EnhancementState& editedState() = 0;
    // The preview grid of matrix m (kIntra or kInter).
    virtual MatrixPreview* previewOf(int m) = 0;
    // The text editor the cell editors share; null until the first cell editor makes it.
    virtual wxTextCtrl*& sharedValueEditor() = 0;
    // The cell editor of (column, row), both from 0; null in experiment mode.
    virtual MatrixCellPanel* cellPanelAt(int column, int row) = 0;
    // Publishes the weights and shows whether the decoder got them.
    virtual void publish() = 0;

protected:
    ~MatrixEditorHost() = default;
};

}  // namespace kova
