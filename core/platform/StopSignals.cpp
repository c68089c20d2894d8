/*
 * Installs one handler for the stop signals and blocks them, returning the mask that lets them in
 * during the wait.
 */
#include "core/platform/StopSignals.h"

namespace kova {

namespace {

constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};

}  // namespace

sigset_t blockStopSignals(void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigset_t stopSignals, waitMask;
    sigemptyset(&stopSignals);
    for (const int signal : kStopSignals) {
        sigaction(signal, &action, nullptr);
        sigaddset(&stopSignals, signal);
    }
    sigprocmask(SIG_BLOCK, &stopSignals, &waitMask);
    // Removed even if they were blocked on entry, or the wait could not be interrupted by them.
    for (const int signal : kStopSignals) sigdelset(&waitMask, signal);
    return waitMask;
}

}  // namespace kova
