// One preview grid ("Intra Preview" or "Inter Preview"): draws the 64 preview labels of one matrix
// at their places in the control window, in the order the cell editors created them, each on the
// button-face colour so that a long text covers its left neighbour's overflow as a label would.
#pragma once

#include <memory>
#include <vector>

#include <wx/window.h>

#include "ui/editor/CellControls.h"

namespace kova {

class MatrixPreview : public wxWindow {
public:
    // area: the part of the control window the labels may draw in.
    MatrixPreview(wxWindow* frame, const wxRect& area);

    // A label at a place of the control window; it lives as long as this preview.
    PreviewLabel* addLabel(wxPoint framePosition);
    void refreshLabel(const PreviewLabel& label);

private:
    void onPaint(wxPaintEvent& event);

    std::vector<std::unique_ptr<PreviewLabel>> labels_;
    // Where this preview lies in the control window's layout: the labels' places are given in the
    // layout's coordinates, which a scrolled window's GetPosition no longer gives.
    wxPoint origin_;

    wxDECLARE_EVENT_TABLE();
};

}  // namespace kova
