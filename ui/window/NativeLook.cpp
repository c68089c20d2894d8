#include "ui/window/NativeLook.h"

#include <dlfcn.h>

#include <wx/filedlg.h>
#include <wx/font.h>
#include <wx/toplevel.h>

namespace kova {

namespace {

template <typename Function>
Function lookUp(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_DEFAULT, name));
}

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
    using NewProvider = void* (*)();
    using LoadData = int (*)(void* provider, const char* data, long length, void** error);
    using DefaultScreen = void* (*)();
    using AddProvider = void (*)(void* screen, void* provider, unsigned priority);
    using SetName = void (*)(void* widget, const char* name);
    const auto newProvider = lookUp<NewProvider>("gtk_css_provider_new");
    const auto loadData = lookUp<LoadData>("gtk_css_provider_load_from_data");
    const auto defaultScreen = lookUp<DefaultScreen>("gdk_screen_get_default");
    const auto addProvider = lookUp<AddProvider>("gtk_style_context_add_provider_for_screen");
    const auto setName = lookUp<SetName>("gtk_widget_set_name");
    if (!newProvider || !loadData || !defaultScreen || !addProvider || !setName || !window->GetHandle()) return;
    setName(window->GetHandle(), "kova-frame");
    static void* provider = nullptr;  // one for the process, added to the screen once
    if (provider) return;
    void* screen = defaultScreen();
    if (!screen) return;
    provider = newProvider();
    constexpr unsigned kApplicationPriority = 600;  // GTK_STYLE_PROVIDER_PRIORITY_APPLICATION
    if (loadData(provider, kCompactCss, -1, nullptr)) addProvider(screen, provider, kApplicationPriority);
#endif
}

void setNativeFileChooserMode(wxFileDialog* dialog, bool save) {
#ifdef __WXGTK__
    using SetAction = void (*)(void* chooser, int action);
    static const auto setAction = lookUp<SetAction>("gtk_file_chooser_set_action");
    if (setAction && dialog->GetHandle()) setAction(dialog->GetHandle(), save ? 1 : 0);  // GTK_FILE_CHOOSER_ACTION_SAVE = 1
#else
    (void)dialog;
    (void)save;
#endif
}

}  // namespace kova
