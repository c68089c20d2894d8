// The stand-in's one loop, run on the main thread (headless) or on a thread of its own (window):
// shows the frames that are due and answers the console until asked to stop.
#pragma once

#include <atomic>
#include <csignal>
#include <cstdio>

#include "ConsoleServer.h"
#include "StandInPlayer.h"

namespace kova::player {

// Every command line received is written to log as "# command <line>" and every error answer as
// "# <answer>", when log is set.
void runPlayback(StandInPlayer& player, ConsoleServer& server, const std::atomic<bool>& stop, std::FILE* log,
                 const sigset_t* waitMask = nullptr);

}  // namespace kova::player
