// A narrow vertical pair of arrows (up on top, down below) that reports every click as
// wxEVT_SPIN_UP or wxEVT_SPIN_DOWN with its own id, so static event tables bind it like a spin
// button. The toolkit's own spin button is a wide horizontal widget on GTK 3 that cannot be drawn
// 15 pixels wide and reports a click only when its value changes; here no limit ever stops a click.
// With the focus it shows the theme's focus ring; Up and Down click, Left and Right do nothing (they
// would otherwise move the focus sideways into the neighbouring control).
#pragma once

#include <wx/control.h>

namespace kova {

class CompactSpinButton : public wxControl {
public:
    static constexpr int kDefaultHeight = 24;

    CompactSpinButton(wxWindow* parent, wxWindowID id, const wxPoint& pos,
                      const wxSize& size = wxDefaultSize, long style = wxSP_ARROW_KEYS);

    // A position the program may store (the setup loader does); clicks move it by one but it
    // has no range and carries no meaning for the handlers.
    int GetValue() const { return value_; }
    void SetValue(int value);

    bool AcceptsFocus() const override { return HasFlag(wxSP_ARROW_KEYS); }

protected:
    wxSize DoGetBestSize() const override;

private:
    enum class Half { none, up, down };

    void onPaint(wxPaintEvent& event);
    void onMouseDown(wxMouseEvent& event);
    void onMouseUp(wxMouseEvent& event);
    void onCaptureLost(wxMouseCaptureLostEvent& event);
    void onKeyDown(wxKeyEvent& event);
    void onFocusChange(wxFocusEvent& event);

    Half halfAt(const wxPoint& point) const;
    void click(Half half);
    void release();
    void drawHalf(wxDC& dc, const wxRect& rect, bool up, bool pressed);

    int value_ = 0;
    Half pressed_ = Half::none;
};

}  // namespace kova
