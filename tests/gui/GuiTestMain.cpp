// One wxWidgets application for all window tests: the toolkit is started once, the tests run with
// an event loop active, and any modal dialog a test did not announce with wxTEST_DIALOG fails that
// test at once instead of waiting for a user who never comes.
#include <clocale>
#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/evtloop.h>
#include <wx/modalhook.h>

#include "tests/support/SmallTmpfs.h"

namespace {

class GuiTestApp : public wxApp {
public:
    bool OnInit() override { return true; }
};

class FailOnUnexpectedDialog : public wxModalDialogHook {
protected:
    int Enter(wxDialog* dialog) override {
        ADD_FAILURE() << "unexpected modal dialog \"" << dialog->GetTitle().utf8_string() << "\"";
        return wxID_CANCEL;
    }
    void Exit(wxDialog*) override {}
};

void failOnAssert(const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg) {
    ADD_FAILURE_AT(file.utf8_string().c_str(), line)
        << "wxWidgets assertion in " << func.utf8_string() << ": " << cond.utf8_string() << " " << msg.utf8_string();
}

}  // namespace

wxIMPLEMENT_APP_NO_MAIN(GuiTestApp);

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();  // listing needs no display
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
        std::fprintf(stderr, "The window tests need a display: run them under xvfb-run -a.\n");
        return 1;
    }
    // Tests that fill a disk mount a small one of their own; the toolkit's threads would forbid it later.
    kova::test::enterPrivateMountNamespace();
    setenv("GDK_GL", "disable", 0);  // as the program does
    if (!wxEntryStart(argc, argv)) return 1;
    wxTheApp->CallOnInit();
    // As the program does: numbers in files and in the block always use a decimal point.
    std::setlocale(LC_NUMERIC, "C");
    wxSetAssertHandler(failOnAssert);
    FailOnUnexpectedDialog dialogGuard;
    dialogGuard.Register();
    int result = 0;
    {
        wxEventLoop loop;
        wxEventLoopActivator active(&loop);
        result = RUN_ALL_TESTS();
    }
    dialogGuard.Unregister();
    wxEntryCleanup();
    return result;
}
