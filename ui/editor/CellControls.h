// The controls of a cell editor and its preview labels, drawn by their owner instead of being
// native widgets: 64 editors of native radio buttons, fields and labels made up most of the
// window's start-up time and much of its memory. Each piece keeps what its native
// counterpart would (label, value, text, place) under the same accessor names.
#pragma once

#include <wx/dc.h>
#include <wx/gdicmn.h>
#include <wx/string.h>

namespace kova {

class MatrixPreview;

// The labelled frame around a cell editor.
struct CellFrameBox {
    wxString label;
    wxRect rect;
    mutable int titleWidth = -1;  // measured at the first drawing
    const wxString& GetLabel() const { return label; }
};

// One radio button of a cell editor; rect is where a click chooses it (button and label).
struct CellRadioButton {
    int id = 0;
    wxString label;
    wxRect rect;
    bool value = false;
    bool GetValue() const { return value; }
};

// The "Set:" value field. text is what the field holds, typed or set, applied or not.
struct CellValueField {
    int id = 0;
    wxRect rect;
    wxString text;
    const wxString& GetValue() const { return text; }
};

// A preview label: text at a place of the control window, drawn by the preview that holds it.
class PreviewLabel {
public:
    PreviewLabel(MatrixPreview* preview, wxPoint position) : preview_(preview), position_(position) {}
    const wxString& GetLabel() const { return text_; }
    void SetLabel(const wxString& text);
    wxPoint GetPosition() const { return position_; }

private:
    MatrixPreview* preview_;
    wxPoint position_;
    wxString text_;
};

namespace cellLook {
// Height of a radio button, check-box row or value field at the window's 11 px font.
inline constexpr int rowHeight = 17;

void drawFrameBox(wxDC& dc, const CellFrameBox& box);
void drawRadioButton(wxDC& dc, const CellRadioButton& radio);
void drawValueField(wxDC& dc, const CellValueField& field);
// The dotted mark around the chosen radio button of the cell editor that has the keyboard focus.
void drawFocusMark(wxDC& dc, const wxRect& rect);
}  // namespace cellLook

}  // namespace kova
