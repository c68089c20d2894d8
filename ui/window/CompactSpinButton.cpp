/*
 * Draws and runs a two-button arrow control by hand. Mouse presses and the Up and Down keys all
 * end in click(), which moves the stored position by one and sends the spin event synchronously,
 * so the parent's handler has run before the press handler returns. The pressed half serves the
 * drawing alone: a mouse press sets it, and a release or a lost capture clears it and asks for a
 * repaint. Drawing and hit testing both split the client area at half its height, so the two have
 * to change together.
 */
#include "ui/window/CompactSpinButton.h"

#include <algorithm>
#include <climits>

#include <wx/dcbuffer.h>
#include <wx/renderer.h>
#include <wx/settings.h>
#include <wx/spinbutt.h>

namespace kova {

CompactSpinButton::CompactSpinButton(wxWindow* parent, wxWindowID id, const wxPoint& pos,
                                     const wxSize& size, long style)
    : wxControl(parent, id, pos, size, style | wxBORDER_NONE | wxFULL_REPAINT_ON_RESIZE) {
    // wxAutoBufferedPaintDC in onPaint needs this background style; onPaint then has to fill the
    // whole area itself.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    // Fills a -1 in either dimension from DoGetBestSize: wxSize(15, -1) becomes 15 by 24.
    SetInitialSize(size);
    Bind(wxEVT_PAINT, &CompactSpinButton::onPaint, this);
    Bind(wxEVT_LEFT_DOWN, &CompactSpinButton::onMouseDown, this);
    // The second press of a quick double click arrives as a double-click event: still one click.
    Bind(wxEVT_LEFT_DCLICK, &CompactSpinButton::onMouseDown, this);
    Bind(wxEVT_LEFT_UP, &CompactSpinButton::onMouseUp, this);
    Bind(wxEVT_MOUSE_CAPTURE_LOST, &CompactSpinButton::onCaptureLost, this);
    Bind(wxEVT_KEY_DOWN, &CompactSpinButton::onKeyDown, this);
    Bind(wxEVT_SET_FOCUS, &CompactSpinButton::onFocusChange, this);
    Bind(wxEVT_KILL_FOCUS, &CompactSpinButton::onFocusChange, this);
}

void CompactSpinButton::onFocusChange(wxFocusEvent& event) {
    Refresh(false);
    event.Skip();
}

// No repaint and no event: the position is never drawn, and only clicks are reported.
void CompactSpinButton::SetValue(int value) { value_ = value; }

wxSize CompactSpinButton::DoGetBestSize() const { return wxSize(15, kDefaultHeight); }

CompactSpinButton::Half CompactSpinButton::halfAt(const wxPoint& point) const {
    const wxSize size = GetClientSize();
    if (point.x < 0 || point.y < 0 || point.x >= size.x || point.y >= size.y) return Half::none;
    // With a height of 25 the split is 12: rows 0 to 11 are up, rows 12 to 24 are down.
    return point.y < size.y / 2 ? Half::up : Half::down;
}

void CompactSpinButton::click(Half half) {
    if (half == Half::none) return;
    const bool up = half == Half::up;
    // The two guards keep the int from overflowing; at INT_MAX an up click leaves the position as
    // it is and still sends its event.
    if (up && value_ < INT_MAX) ++value_;
    if (!up && value_ > INT_MIN) --value_;
    wxSpinEvent event(up ? wxEVT_SPIN_UP : wxEVT_SPIN_DOWN, GetId());
    event.SetEventObject(this);
    event.SetPosition(value_);
    HandleWindowEvent(event);
}

void CompactSpinButton::onMouseDown(wxMouseEvent& event) {
    const Half half = halfAt(event.GetPosition());
    if (half == Half::none) return;
    if (HasFlag(wxSP_ARROW_KEYS)) SetFocus();
    pressed_ = half;
    // With the capture held, the button's release arrives here even when the pointer has left the
    // control, so the half does not stay drawn as pressed. Capturing twice is an error in
    // wxWidgets, hence the test.
    if (!HasCapture()) CaptureMouse();
    Refresh(false);
    click(half);
}

void CompactSpinButton::onMouseUp(wxMouseEvent&) { release(); }

void CompactSpinButton::onCaptureLost(wxMouseCaptureLostEvent&) {
    // The capture is already gone here, so release() with its ReleaseMouse is not the way to clear
    // the state.
    pressed_ = Half::none;
    Refresh(false);
}

void CompactSpinButton::release() {
    if (HasCapture()) ReleaseMouse();
    if (pressed_ != Half::none) {
        pressed_ = Half::none;
        Refresh(false);
    }
}

void CompactSpinButton::onKeyDown(wxKeyEvent& event) {
    switch (event.GetKeyCode()) {
        case WXK_UP:
        case WXK_NUMPAD_UP: click(Half::up); break;
        case WXK_DOWN:
        case WXK_NUMPAD_DOWN: click(Half::down); break;
        case WXK_LEFT:
        case WXK_RIGHT:
        case WXK_NUMPAD_LEFT:
        case WXK_NUMPAD_RIGHT: break;
        default: event.Skip();
    }
}

void CompactSpinButton::drawHalf(wxDC& dc, const wxRect& rect, bool up, bool pressed) {
    wxRendererNative::Get().DrawPushButton(this, dc, rect, pressed ? int(wxCONTROL_PRESSED) : 0);
    const int cx = rect.x + rect.width / 2;
    const int cy = rect.y + rect.height / 2;
    // For a half 15 by 12 this gives min(7 - 3, 6 - 1) = 4: the up arrow has its tip at (7, 3) and
    // its base from (3, 9) to (11, 9). The floor of 2 keeps an arrow visible in very small halves.
    const int half = std::max(2, std::min(rect.width / 2 - 3, rect.height / 2 - 1));
    wxPoint arrow[3];
    if (up) {
        arrow[0] = wxPoint(cx, cy - half / 2 - 1);
        arrow[1] = wxPoint(cx - half, cy + half / 2 + 1);
        arrow[2] = wxPoint(cx + half, cy + half / 2 + 1);
    } else {
        arrow[0] = wxPoint(cx, cy + half / 2 + 1);
        arrow[1] = wxPoint(cx - half, cy - half / 2 - 1);
        arrow[2] = wxPoint(cx + half, cy - half / 2 - 1);
    }
    const wxColour ink = IsEnabled() ? wxSystemSettings::GetColour(wxSYS_COLOUR_BTNTEXT)
                                     : wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT);
    dc.SetPen(wxPen(ink));
    dc.SetBrush(wxBrush(ink));
    dc.DrawPolygon(3, arrow);
}

void CompactSpinButton::onPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    const wxSize size = GetClientSize();
    dc.SetBackground(wxBrush(GetParent()->GetBackgroundColour()));
    dc.Clear();
    const int split = size.y / 2;
    drawHalf(dc, wxRect(0, 0, size.x, split), true, pressed_ == Half::up);
    // The lower half takes the odd row: a height of 25 gives 12 and 13.
    drawHalf(dc, wxRect(0, split, size.x, size.y - split), false, pressed_ == Half::down);
    // The theme's own focus ring is a faint dotted line, lost on arrows 15 pixels wide: a ring in the
    // selection colour reads in every theme.
    if (HasFocus()) {
        dc.SetPen(wxPen(wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT), 2));
        dc.SetBrush(*wxTRANSPARENT_BRUSH);
        // The pen is 2 pixels wide and centred on the outline, so the rectangle is drawn one pixel
        // in to keep the ring inside the control.
        dc.DrawRectangle(wxRect(size).Deflate(1));
    }
}

}  // namespace kova
