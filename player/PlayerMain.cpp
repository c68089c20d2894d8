// kova-player: stands in for the decoder and the video player together. It answers the player's
// text commands on 127.0.0.1:4000, decodes the clips it is told to play and shows every frame with
// the live published weights applied to its 8 x 8 blocks, in a window or, with --headless, as one
// log line (and optionally a file) per frame.
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "ConsoleServer.h"
#include "PlaybackLoop.h"
#include "PlayerOptions.h"
#include "PlayerWindow.h"
#include "StandInPlayer.h"
#include "core/platform/StopSignals.h"
#include "core/platform/UniqueHandles.h"

namespace {

std::atomic<bool> stopRequested{false};
void onStopSignal(int) { stopRequested = true; }

kova::WeightSource weightSource(const kova::player::PlayerOptions& options) {
    return options.readFiles ? kova::WeightSource::forFiles(options.filesFolder)
                             : kova::WeightSource::forSection(options.section);
}

std::unique_ptr<kova::player::ConsoleServer> listen(const kova::player::PlayerOptions& options) {
    std::error_code error;
    std::unique_ptr<kova::player::ConsoleServer> server =
        kova::player::ConsoleServer::listen(options.port, options.rawFolder, error);
    if (!server)
        std::fprintf(stderr, "kova-player: cannot listen on 127.0.0.1:%d: %s\n", options.port, error.message().c_str());
    return server;
}

// The timing log when one was asked for; false when it cannot be written.
bool openTimingLog(const kova::player::PlayerOptions& options, std::unique_ptr<kova::player::TimingLog>& timing) {
    if (options.timingLog.empty()) return true;
    std::error_code error;
    if ((timing = kova::player::TimingLog::open(options.timingLog, error))) return true;
    std::fprintf(stderr, "kova-player: cannot write %s: %s\n", options.timingLog.c_str(), error.message().c_str());
    return false;
}

int runHeadless(const kova::player::PlayerOptions& options) {
    using namespace kova::player;
    // The frame log may be any file the user names (/dev/null, a pipe): opened as asked.
    kova::UniqueFile ownLog;
    if (!options.frameLog.empty() && !(ownLog = kova::UniqueFile(std::fopen(options.frameLog.c_str(), "w")))) {
        std::fprintf(stderr, "kova-player: cannot write %s: %s\n", options.frameLog.c_str(), std::strerror(errno));
        return 2;
    }
    std::FILE* log = ownLog ? ownLog.get() : stdout;
    const std::unique_ptr<ConsoleServer> server = listen(options);
    if (!server) return 1;
    const sigset_t waitMask = kova::blockStopSignals(onStopSignal);

    std::unique_ptr<TimingLog> timing;
    if (!openTimingLog(options, timing)) return 2;
    HeadlessOutput output(log, options.pngFolder, options.dumpFolder, timing.get());
    StandInPlayer player(weightSource(options), output, options.loop);
    player.useTables(options.tables);
    player.useRoute(options.route);
    player.useStudy(options.study);
    player.showEveryFrame(!options.dumpFolder.empty());
    player.reportTo(makeDisplayReporter(options));
    std::fprintf(log, "# listening on 127.0.0.1:%d\n", server->port());
    std::fflush(log);
    runPlayback(player, *server, stopRequested, log, &waitMask);
    std::fprintf(log, "# stopped, %ld frames dropped\n", player.dropped());
    if (ownLog && std::fclose(ownLog.release()) != 0) {
        std::fprintf(stderr, "kova-player: cannot write %s: %s\n", options.frameLog.c_str(), std::strerror(errno));
        return 2;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    kova::player::PlayerOptions options;
    if (const int status = kova::player::parsePlayerOptions(argc, argv, options)) return status < 0 ? 0 : status;
    // The console's sockets never raise SIGPIPE (their sends ask not to), so in headless mode the
    // signal can only come from the frame log: its reader has gone, and nobody is left to tell.
    if (options.headless) return runHeadless(options);
    std::signal(SIGPIPE, SIG_IGN);

    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (!(display && *display) && !(wayland && *wayland)) {
        std::fputs("kova-player: no display (DISPLAY is not set); run it on a desktop, under xvfb-run -a, or with "
                   "--headless\n",
                   stderr);
        return 1;
    }
    std::unique_ptr<kova::player::ConsoleServer> server = listen(options);
    if (!server) return 1;
    std::unique_ptr<kova::player::TimingLog> timing;
    if (!openTimingLog(options, timing)) return 2;
    return kova::player::runWindow(argc, argv, options, std::move(server), weightSource(options), timing.get());
}
