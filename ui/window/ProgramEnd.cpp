#include "ui/window/ProgramEnd.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <vector>

#include <unistd.h>

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/window.h>

namespace kova {

namespace {

int signalClosing = 0;
bool recordsLost = false;
void (*announceSignal)(int) = nullptr;
void (*endWithoutDisplay)() = nullptr;

// The boxes open now, innermost last. Once a signal has asked the program to end, no new box opens:
// each would only wait for an answer nobody gives.
class OpenBoxes : public wxModalDialogHook {
public:
    std::vector<wxDialog*> boxes;

protected:
    int Enter(wxDialog* dialog) override {
        if (signalClosing != 0) return wxID_CANCEL;
        boxes.push_back(dialog);
        return wxID_NONE;
    }
    void Exit(wxDialog* dialog) override { boxes.erase(std::remove(boxes.begin(), boxes.end(), dialog), boxes.end()); }
};

OpenBoxes openBoxes;

// Ends a box as its Escape key would. A message box is GTK's own dialog, run by GTK's loop, which
// only a response ends; the others run the toolkit's modal loop.
void endBox(wxDialog* box) {
    if (auto* message = dynamic_cast<wxMessageDialog*>(box); message && message->m_widget) {
        gtk_dialog_response(GTK_DIALOG(message->m_widget), GTK_RESPONSE_DELETE_EVENT);
    } else if (box->IsModal()) {
        box->EndModal(wxID_CANCEL);
    }
}

// Closes the window once no box is open; until then ends the boxes and looks again when their loops
// have returned to the main one.
void closeWhenNoBoxIsOpen() {
    if (!openBoxes.boxes.empty()) {
        for (wxDialog* box : openBoxes.boxes) endBox(box);
        wxTheApp->CallAfter([] { closeWhenNoBoxIsOpen(); });
        return;
    }
    if (wxWindow* top = wxTheApp->GetTopWindow()) top->Close(true);
    // The program ends with its window, even when another top-level window of the toolkit's would
    // keep the loop running.
    wxTheApp->ExitMainLoop();
}

// Called from the main loop (not in the signal's own context), so it may close windows.
void closeOnSignal(int signal) {
    if (signalClosing != 0) return;
    signalClosing = signal;
    if (announceSignal) announceSignal(signal);
    closeWhenNoBoxIsOpen();
}

// Xlib calls this when the connection to the X server breaks, and ends the process when it returns
// (GDK's own handler ends it at once, saying only that the connection was lost). No call here may
// reach the display: the run is ended without the window, then the process exits itself.
int onDisplayLost(Display* display) {
    const int error = errno;
    static bool once = false;
    if (once) ::_exit(kDisplayLostStatus);  // a call into the display while ending: nothing more to do
    once = true;
    std::fprintf(stderr, "%s: the display %s was lost (%s): the program ends\n", g_get_prgname(),
                 display ? DisplayString(display) : "", error != 0 ? std::strerror(error) : "connection closed");
    if (endWithoutDisplay) endWithoutDisplay();
    std::fflush(stdout);
    std::fflush(stderr);
    // Not exit(): the toolkit's static objects would reach for the display on their way out.
    ::_exit(recordsLost ? kRecordsLostStatus : kDisplayLostStatus);
}

}  // namespace

void endOnDisplayLoss(void (*endRun)()) {
    endWithoutDisplay = endRun;
    if (GDK_IS_X11_DISPLAY(gdk_display_get_default())) XSetIOErrorHandler(onDisplayLost);
}

void closeOnSignals(void (*announce)(int signal)) {
    announceSignal = announce;
    openBoxes.Register();
    // GLib's own signal source, not the toolkit's handler: that one only asks for an idle call, which
    // a loop asleep in poll() on the same thread does not see until something else wakes it (a
    // window with no timer running then never ends).
    for (const int signal : {SIGTERM, SIGINT, SIGHUP})
        g_unix_signal_add(signal, [](gpointer which) {
            closeOnSignal(GPOINTER_TO_INT(which));
            return gboolean(G_SOURCE_CONTINUE);
        }, GINT_TO_POINTER(signal));
}

int closingSignal() { return signalClosing; }

void noteRecordsLost() { recordsLost = true; }

int finishProgram(int toolkitStatus) {
    if (recordsLost) return kRecordsLostStatus;
    if (signalClosing != 0) {
        std::signal(signalClosing, SIG_DFL);
        std::raise(signalClosing);
    }
    return toolkitStatus;
}

}  // namespace kova
