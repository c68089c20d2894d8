#include "PlaybackLoop.h"

#include <algorithm>
#include <string>

namespace kova::player {

void runPlayback(StandInPlayer& player, ConsoleServer& server, const std::atomic<bool>& stop, std::FILE* log,
                 const sigset_t* waitMask) {
    // An idle player still wakes now and then, so that a stop request is never missed for long.
    constexpr long kIdleMs = 500;
    const auto handle = [&](std::string_view line) {
        std::string answer = player.handleLine(line, Clock::now());
        if (log) {
            std::fprintf(log, "# command %.*s\n", static_cast<int>(line.size()), line.data());
            if (answer.find("cannot") != std::string::npos || answer.rfind("Unknown", 0) == 0)
                std::fprintf(log, "# %s", answer.c_str());
            std::fflush(log);
        }
        return answer;
    };
    while (!stop.load()) {
        const Clock::time_point now = Clock::now();
        const Clock::time_point next = player.advance(now);
        long waitMs = kIdleMs;
        if (next != Clock::time_point::max()) {
            // Rounded up: waking a little after the frame is due costs nothing, waking before spins.
            const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(next - Clock::now()).count();
            waitMs = std::clamp<long>((micros + 999) / 1000, 0, kIdleMs);
        }
        server.serve(static_cast<int>(waitMs), handle, waitMask);
    }
}

}  // namespace kova::player
