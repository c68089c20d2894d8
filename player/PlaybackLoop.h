// The stand-in's one loop, run on the main thread (headless) or on a thread of its own (window):
// shows the frames that are due and answers the console until asked to stop.
#pragma once

#include <atomic>
#include <csignal>
#include <cstdio>
#include <thread>

#include "ConsoleServer.h"
#include "StandInPlayer.h"

namespace kova::player {

// Every command line received is written to log as "# command <line>" and every error answer as
// "# <answer>", when log is set.
void runPlayback(StandInPlayer& player, ConsoleServer& server, const std::atomic<bool>& stop, std::FILE* log,
                 const sigset_t* waitMask = nullptr);

// The loop on a thread of its own (the window's player), ended and joined by stop() or, at the
// latest, by its owner's end: no path leaves the thread running past the player and the server.
class PlaybackThread {
public:
    PlaybackThread(StandInPlayer& player, ConsoleServer& server);
    ~PlaybackThread() { stop(); }
    PlaybackThread(const PlaybackThread&) = delete;
    PlaybackThread& operator=(const PlaybackThread&) = delete;

    // Asks the loop to end, wakes it from its wait and joins it; nothing once it has ended.
    void stop();

private:
    ConsoleServer& server_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace kova::player
