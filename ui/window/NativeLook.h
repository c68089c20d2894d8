// The few places where the window needs the native toolkit (GTK) beyond what wxWidgets offers. The
// calls are looked up at run time, so the build needs no GTK headers; on other ports they do nothing.
#pragma once

class wxFileDialog;
class wxTopLevelWindow;

namespace kova {

// The layout uses fixed pixel positions made for small controls; GTK's default theme draws radio
// buttons, entries and buttons much larger. This gives the window's own controls a compact style
// (dialogs keep the desktop look) and a small font.
void applyCompactLook(wxTopLevelWindow* window);

// GTK fixes a file chooser's open or save mode when it is created, and the window style set
// later does not reach it; without this a reused dialog could not save under a new name.
void setNativeFileChooserMode(wxFileDialog* dialog, bool save);

}  // namespace kova
