#include "ui/window/NativeLook.h"

#include <wx/font.h>
#include <wx/toplevel.h>
#include <wx/window.h>

#ifdef __WXGTK__
#include <gtk/gtk.h>
#endif

namespace kova {

namespace {

// Scoped to the widget name given to the main window, so file dialogs are not touched.
const char* const kCompactCss =
    "#kova-frame radio, #kova-frame check { min-width: 11px; min-height: 11px; margin: 0 2px 0 0; }\n"
    // The theme draws the dot of a chosen radio button from an SVG file, once per button, which
    // costs start-up time for every radio button of the window. A drawn dot looks the same.
    "#kova-frame radio:checked { -gtk-icon-source: none; background-image: radial-gradient(circle, "
    "#ffffff 0%, #ffffff 28%, transparent 34%), linear-gradient(#3584e4, #3584e4); }\n"
    // The same for the tick of a ticked check box: the theme's SVG tick alone loads the SVG library
    // (memory and start-up time). This tick is two white strokes drawn by gradients.
    "#kova-frame check:checked { -gtk-icon-source: none; background-repeat: no-repeat; background-image: "
    "linear-gradient(to bottom left, transparent 38%, #ffffff 38%, #ffffff 62%, transparent 62%), "
    "linear-gradient(to bottom right, transparent 40%, #ffffff 40%, #ffffff 60%, transparent 60%), "
    "linear-gradient(#3584e4, #3584e4); background-size: 5px 5px, 7px 8px, auto; "
    "background-position: 2px 5px, 5px 2px, 0 0; }\n"
    "#kova-frame radiobutton, #kova-frame checkbutton { padding: 0; min-height: 0; }\n"
    "#kova-frame radiobutton label, #kova-frame checkbutton label { margin: 0; padding: 0; }\n"
    "#kova-frame entry { min-height: 0; padding: 0 2px; }\n"
    "#kova-frame button { min-height: 0; min-width: 0; padding: 1px 3px; }\n"
    "#kova-frame combobox button { min-height: 0; padding: 1px 3px; }\n";

}  // namespace

void applyCompactLook(wxTopLevelWindow* window) {
    window->SetFont(wxFontInfo(wxSize(0, 11)).Family(wxFONTFAMILY_SWISS));
#ifdef __WXGTK__
    GtkWidget* widget = window->GetHandle();
    if (!widget) return;
    gtk_widget_set_name(widget, "kova-frame");
    static GtkCssProvider* provider = nullptr;  // one for the process, added to the screen once
    if (provider) return;
    GdkScreen* screen = gdk_screen_get_default();
    if (!screen) return;
    provider = gtk_css_provider_new();
    if (gtk_css_provider_load_from_data(provider, kCompactCss, -1, nullptr))
        gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(provider),
                                                  GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
#endif
}

void keepScrollbarsShown(wxWindow* window) {
#ifdef __WXGTK__
    GtkWidget* widget = window->GetHandle();
    if (widget && GTK_IS_SCROLLED_WINDOW(widget))
        gtk_scrolled_window_set_overlay_scrolling(GTK_SCROLLED_WINDOW(widget), FALSE);
#else
    (void)window;
#endif
}

}  // namespace kova
