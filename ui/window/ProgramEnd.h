// How the program ends. SIGTERM, SIGINT and SIGHUP close the window as its close box does, without
// its question (a signal cannot be asked), and the process then ends by that signal, as it would
// have without a handler. A signal that arrives while a message box or file dialog is open ends
// that box first and closes the window only once the box's own loop has returned, so that no code
// after a box runs on a window that is gone. The exit status says when records of the run could be
// saved nowhere (kRecordsLostStatus); the signal is then not raised again.
// When the display is lost (the X server gone), nothing can be drawn or asked any more and the
// toolkit would end the process at once: the run is ended without the window first, its records
// saved, and a line on standard error says what happened.
#pragma once

namespace kova {

// The program's exit status when records of the run are lost (neither in the results file nor in
// a rescue file or a file the operator chose).
inline constexpr int kRecordsLostStatus = 3;

// Installs the signal handlers and the watch over open boxes; call once the window is up. announce
// is called once, with the signal, before the window closes.
void closeOnSignals(void (*announce)(int signal));
// The exit status after the display was lost, with no records lost.
inline constexpr int kDisplayLostStatus = 1;

// Installs the handler of a lost display (an X display; on others the toolkit's own stays); call
// once the window is up. endWithoutDisplay is called once, when the display is lost, and must not
// draw: it ends the run and saves what waits. The process then exits (kDisplayLostStatus, or
// kRecordsLostStatus when records were lost).
void endOnDisplayLoss(void (*endWithoutDisplay)());
// The signal that asked the program to end; 0 while none has.
int closingSignal();
// Some records are lost: the exit status will say so.
void noteRecordsLost();
// After the toolkit has ended: raises the closing signal again (so the process ends by it) unless
// records were lost, and returns the exit status otherwise.
int finishProgram(int toolkitStatus);

}  // namespace kova
