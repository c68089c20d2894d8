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

// A label as text, but each "*" drawn as an asterisk of three strokes, one upright: the font's own
// asterisk is a few pixels high at the usual size and reads as a raised "x" there, as it does not
// when the screen is scaled.
void drawLabel(wxDC& dc, const wxString& label, int x, int y) {
    wxString run;
    const auto flush = [&] {
        if (run.empty()) return;
        dc.DrawText(run, x, y);
        x += dc.GetTextExtent(run).x;
        run.clear();
    };
    for (const wxUniChar c : label) {
        if (c != '*') {
            run += c;
            continue;
        }
        flush();
        const wxSize box = dc.GetTextExtent("*");
        const int arm = std::max(2, box.y / 7);
        const int half = (arm + 1) / 2;
        const int advance = std::max(box.x, 2 * arm + 5);  // a free column on each side
        const int cx = x + advance / 2;
        const int cy = y + box.y * 3 / 8;
        dc.SetPen(wxPen(dc.GetTextForeground()));
        dc.DrawLine(cx, cy - arm, cx, cy + arm + 1);
        dc.DrawLine(cx - arm, cy - half, cx + arm + 1, cy + half + 1);
        dc.DrawLine(cx - arm, cy + half, cx + arm + 1, cy - half - 1);
        x += advance;
    }
    flush();
}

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
    drawLabel(dc, radio.label, r.x + diameter + 4, centre.y - dc.GetCharHeight() / 2);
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
