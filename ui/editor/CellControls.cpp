#include "ui/editor/CellControls.h"

#include <wx/brush.h>
#include <wx/pen.h>
#include <wx/settings.h>

#include "ui/editor/MatrixPreview.h"

namespace kova {

void PreviewLabel::SetLabel(const wxString& text) {
    if (text == text_) return;
    text_ = text;
    preview_->refreshLabel(*this);
}

namespace cellLook {

namespace {

// The theme's frame line and selection blue, so drawn and native controls look alike.
const wxColour kLine(205, 199, 194);
const wxColour kChosen(53, 132, 228);

wxColour textColour() { return wxSystemSettings::GetColour(wxSYS_COLOUR_BTNTEXT); }

}  // namespace

void drawFrameBox(wxDC& dc, const CellFrameBox& box) {
    const wxRect& r = box.rect;
    if (box.titleWidth < 0) box.titleWidth = dc.GetTextExtent(box.label).x;
    const int lineY = r.y + dc.GetCharHeight() / 2;
    dc.SetPen(wxPen(kLine));
    dc.DrawLine(r.x + box.titleWidth + 2, lineY, r.GetRight(), lineY);
    dc.DrawLine(r.GetRight(), lineY, r.GetRight(), r.GetBottom());
    dc.DrawLine(r.GetRight(), r.GetBottom(), r.x, r.GetBottom());
    dc.DrawLine(r.x, r.GetBottom(), r.x, lineY);
    dc.SetTextForeground(textColour());
    dc.DrawText(box.label, r.x, r.y);
}

void drawRadioButton(wxDC& dc, const CellRadioButton& radio) {
    constexpr int diameter = 13;
    const wxRect& r = radio.rect;
    const wxPoint centre(r.x + 1 + diameter / 2, r.y + rowHeight / 2);
    if (radio.value) {
        dc.SetPen(wxPen(kChosen));
        dc.SetBrush(wxBrush(kChosen));
        dc.DrawCircle(centre, diameter / 2);
        dc.SetPen(*wxWHITE_PEN);
        dc.SetBrush(*wxWHITE_BRUSH);
        dc.DrawCircle(centre, 2);
    } else {
        dc.SetPen(wxPen(kLine));
        dc.SetBrush(*wxWHITE_BRUSH);
        dc.DrawCircle(centre, diameter / 2);
    }
    dc.SetTextForeground(textColour());
    dc.DrawText(radio.label, r.x + diameter + 4, centre.y - dc.GetCharHeight() / 2);
}

void drawValueField(wxDC& dc, const CellValueField& field) {
    const wxRect& r = field.rect;
    dc.SetPen(wxPen(kLine));
    dc.SetBrush(*wxWHITE_BRUSH);
    dc.DrawRoundedRectangle(r, 3);
    wxDCClipper clip(dc, r.Deflate(2, 1));
    dc.SetTextForeground(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT));
    dc.DrawText(field.text, r.x + 3, r.y + (r.height - dc.GetCharHeight()) / 2);
}

void drawFocusMark(wxDC& dc, const wxRect& rect) {
    dc.SetPen(wxPen(textColour(), 1, wxPENSTYLE_DOT));
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.DrawRectangle(rect.Inflate(1, 0));
}

}  // namespace cellLook

}  // namespace kova
