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

// All colours come from the theme, so that the drawn cells read in a light and in a dark theme alike
// and look like the native controls around them: the frame line, the selection, the field.
wxColour lineColour() { return wxSystemSettings::GetColour(wxSYS_COLOUR_3DSHADOW); }
wxColour chosenColour() { return wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT); }
wxColour chosenMarkColour() { return wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHTTEXT); }
wxColour fieldColour() { return wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW); }
wxColour fieldTextColour() { return wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT); }
wxColour textColour() { return wxSystemSettings::GetColour(wxSYS_COLOUR_BTNTEXT); }

}  // namespace

void drawFrameBox(wxDC& dc, const CellFrameBox& box) {
    const wxRect& r = box.rect;
    if (box.titleWidth < 0) box.titleWidth = dc.GetTextExtent(box.label).x;
    const int lineY = r.y + dc.GetCharHeight() / 2;
    dc.SetPen(wxPen(lineColour()));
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
        dc.SetPen(wxPen(chosenColour()));
        dc.SetBrush(wxBrush(chosenColour()));
        dc.DrawCircle(centre, diameter / 2);
        dc.SetPen(wxPen(chosenMarkColour()));
        dc.SetBrush(wxBrush(chosenMarkColour()));
        dc.DrawCircle(centre, 2);
    } else {
        dc.SetPen(wxPen(lineColour()));
        dc.SetBrush(wxBrush(fieldColour()));
        dc.DrawCircle(centre, diameter / 2);
    }
    dc.SetTextForeground(textColour());
    dc.DrawText(radio.label, r.x + diameter + 4, centre.y - dc.GetCharHeight() / 2);
}

void drawValueField(wxDC& dc, const CellValueField& field) {
    const wxRect& r = field.rect;
    dc.SetPen(wxPen(lineColour()));
    dc.SetBrush(wxBrush(fieldColour()));
    dc.DrawRoundedRectangle(r, 3);
    wxDCClipper clip(dc, r.Deflate(2, 1));
    dc.SetTextForeground(fieldTextColour());
    dc.DrawText(field.text, r.x + 3, r.y + (r.height - dc.GetCharHeight()) / 2);
}

void drawFocusMark(wxDC& dc, const wxRect& rect) {
    dc.SetPen(wxPen(textColour(), 1, wxPENSTYLE_DOT));
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.DrawRectangle(rect.Inflate(1, 0));
}

}  // namespace cellLook

}  // namespace kova
