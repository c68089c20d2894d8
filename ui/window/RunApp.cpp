/*
 * Takes the steps of wxEntry one by one; OnExit is skipped after a failed OnInit, the clean-up is
 * not.
 */
#include "RunApp.h"

#include <wx/app.h>
#include <wx/init.h>

namespace kova {

std::optional<int> runApp(wxApp* app, int argc, char** argv) {
    wxApp::SetInstance(app);
    if (!wxEntryStart(argc, argv)) return std::nullopt;
    int status = 1;
    if (wxTheApp->CallOnInit()) {
        status = wxTheApp->OnRun();
        wxTheApp->OnExit();
    }
    wxEntryCleanup();
    return status;
}

}  // namespace kova
