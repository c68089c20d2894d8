// SIGTERM, SIGINT and SIGHUP (a closed terminal) for a program that waits in ppoll: the handler is
// installed and the signals are blocked, except inside the wait, so none can arrive between a check
// of the stop flag and the wait.
#pragma once

#include <csignal>

namespace kova {

// Installs handler for the stop signals, blocks them and returns the mask to wait with.
sigset_t blockStopSignals(void (*handler)(int));

}  // namespace kova
