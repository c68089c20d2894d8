// The one place where the window needs the native toolkit (GTK) beyond what wxWidgets offers; on
// other ports it does nothing.
#pragma once

class wxTopLevelWindow;
class wxWindow;

namespace kova {

// The layout uses fixed pixel positions made for small controls; GTK's default theme draws radio
// buttons, entries and buttons much larger. This gives the window's own controls a compact style
// (dialogs keep the desktop look) and a small font.
void applyCompactLook(wxTopLevelWindow* window);

// Scroll bars that stay drawn while the window can scroll, instead of GTK's overlay bars, which
// show only while the pointer moves over them: an operator must see that more of the window lies
// beyond its edge.
void keepScrollbarsShown(wxWindow* window);

}  // namespace kova
