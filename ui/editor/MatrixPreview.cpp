/*
 * Keeps one matrix's preview labels and paints them: refreshLabel only marks a strip as stale, and
 * onPaint later redraws the texts in the order they were added.
 */
#include "ui/editor/MatrixPreview.h"

#include <wx/dcclient.h>
#include <wx/settings.h>

namespace kova {

wxBEGIN_EVENT_TABLE(MatrixPreview, wxWindow)
    EVT_PAINT(MatrixPreview::onPaint)
wxEND_EVENT_TABLE()

namespace {
constexpr int kLabelHeight = 12;
}

MatrixPreview::MatrixPreview(wxWindow* frame, const wxRect& area)
    : wxWindow(frame, wxID_ANY, area.GetPosition(), area.GetSize(), wxBORDER_NONE), origin_(area.GetPosition()) {
    SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE));
    labels_.reserve(64);
}

PreviewLabel* MatrixPreview::addLabel(wxPoint framePosition) {
    labels_.push_back(std::make_unique<PreviewLabel>(this, framePosition));
    // The pointer stays valid as the vector grows, since the vector holds owning pointers, not the
    // labels themselves.
    return labels_.back().get();
}

// The label's row from its place to the right end: a longer text reaches into its neighbours.
void MatrixPreview::refreshLabel(const PreviewLabel& label) {
    // From layout to client coordinates: a label at (451, 552) in a preview at (420, 530) is drawn
    // at (31, 22).
    const wxPoint at = label.GetPosition() - origin_;
    RefreshRect(wxRect(at.x, at.y, GetSize().x - at.x, kLabelHeight + 1), false);
}

void MatrixPreview::onPaint(wxPaintEvent&) {
    wxPaintDC dc(this);
    dc.SetFont(GetFont());
    const wxColour face = GetBackgroundColour();
    dc.SetBackground(wxBrush(face));
    dc.Clear();
    dc.SetTextForeground(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNTEXT));
    dc.SetTextBackground(face);
    // Without solid mode the text background is not painted, and overlapping texts would show
    // through each other.
    dc.SetBackgroundMode(wxBRUSHSTYLE_SOLID);
    for (const auto& label : labels_)
        if (!label->GetLabel().empty()) dc.DrawText(label->GetLabel(), label->GetPosition() - origin_);
}

}  // namespace kova
