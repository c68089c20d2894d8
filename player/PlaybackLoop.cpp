#include "PlaybackLoop.h"

#include <algorithm>
#include <string>

namespace kova::player {

void runPlayback(StandInPlayer& player, ConsoleServer& server, const std::atomic<bool>& stop, std::FILE* log,
                 const sigset_t* waitMask) {
    // An idle player still wakes now and then, so that a stop request is never missed for long.
    constexpr std::chrono::microseconds kIdle = std::chrono::milliseconds(500);
    // A flood of lines that are no command is said once, with a count when it ends, not line by line.
    long unsaidUnknown = 0;
    const auto sayUnsaid = [&] {
        if (unsaidUnknown == 0) return;
        std::fprintf(stderr, "kova-player: %ld more unknown commands not said\n", unsaidUnknown);
        if (log) std::fprintf(log, "# %ld more unknown commands not said\n", unsaidUnknown);
        unsaidUnknown = 0;
    };
    bool lastUnknown = false;
    const auto handle = [&](std::string_view line) {
        std::string answer = player.handleLine(line, Clock::now());
        // Every answer but those of the queries tells of something that went wrong.
        const std::string_view command = line.substr(0, line.find(' '));
        const bool query = command == "status" || command == "get_time" || command == "is_playing" || command == "help" ||
                           command == "check";
        const bool failure = !answer.empty() && !query;
        const bool unknown = answer.starts_with("Unknown command");
        if (unknown && lastUnknown) {
            ++unsaidUnknown;
        } else {
            sayUnsaid();
            // A line is said as far as a line of a log is read.
            constexpr std::size_t kSaidBytes = 200;
            const std::string_view said = std::string_view(answer).substr(0, kSaidBytes);
            const char* cut = answer.size() > kSaidBytes ? "...\n" : "";
            if (failure) std::fprintf(stderr, "kova-player: %.*s%s", static_cast<int>(said.size()), said.data(), cut);
            if (log) {
                std::fprintf(log, "# command %.*s%s\n", static_cast<int>(std::min(line.size(), kSaidBytes)), line.data(),
                             line.size() > kSaidBytes ? "..." : "");
                if (failure) std::fprintf(log, "# %.*s%s", static_cast<int>(said.size()), said.data(), cut);
                std::fflush(log);
            }
        }
        lastUnknown = unknown;
        // What the command made due is done before the next line is read: a paused clip that was
        // positioned shows its frame even when "play" follows in the same read.
        player.advance(Clock::now());
        return answer;
    };
    // The clips are checked before anything is played: the table on stderr, the outcome to the editor.
    std::fprintf(stderr, "kova-player: the clips below %s:\n%s", ".", player.checkClips(Clock::now()).c_str());
    while (!stop.load()) {
        const Clock::time_point now = Clock::now();
        const Clock::time_point next = player.advance(now);
        player.idle(now);
        for (const std::string& notice : player.takeNotices()) {
            std::fprintf(stderr, "kova-player: %s\n", notice.c_str());
            if (log) std::fprintf(log, "# %s\n", notice.c_str());
            // Said to the clients too, as VLC's rc says its status changes: the editor reads them.
            server.broadcast(notice + "\n");
        }
        if (log) std::fflush(log);
        std::chrono::microseconds wait = kIdle;
        if (next != Clock::time_point::max()) {
            // Rounded up: waking a little after the frame is due costs nothing, waking before spins.
            wait = std::chrono::ceil<std::chrono::microseconds>(next - Clock::now());
            wait = std::clamp(wait, std::chrono::microseconds(0), kIdle);
        }
        server.serve(wait, handle, waitMask);
    }
    sayUnsaid();
}

PlaybackThread::PlaybackThread(StandInPlayer& player, ConsoleServer& server)
    : server_(server), thread_([this, &player] { runPlayback(player, server_, stop_, nullptr); }) {}

void PlaybackThread::stop() {
    if (!thread_.joinable()) return;
    stop_ = true;
    server_.wake();
    thread_.join();
}

}  // namespace kova::player
