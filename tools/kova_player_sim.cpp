// Stand-in for the video player's text control port. Listens on 127.0.0.1 (port 4000 unless told
// otherwise), takes one connection at a time and prints every received line with its arrival time
// in ms since start. It answers like a control console (greeting, replies, "> " prompt), although
// the tool never reads the answers; replies that do not fit the socket buffer are dropped so an
// unread peer never blocks the simulator.
//
// Output lines (stdout and --log): "<ms> <line>" for a received line without its line feed, with
// bytes outside printable ASCII and the backslash written as \xNN; "<ms> <bytes> [no line feed]" for
// bytes left when the peer closes; "<ms> # <event>" for listening, connections and closes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "core/cli/CommandLine.h"
#include "core/platform/Clock.h"
#include "core/platform/UniqueHandles.h"
#include "core/platform/LoopbackListener.h"
#include "core/platform/StopSignals.h"

namespace {

const char* const kProgram = "kova-player-sim";

volatile std::sig_atomic_t stopRequested = 0;
void onStopSignal(int) { stopRequested = 1; }

const int64_t startMs = kova::monotonicMilliseconds();

long long elapsedMs() { return kova::monotonicMilliseconds() - startMs; }

// The files given with --log and --raw are closed on every way out, misuse included.
struct Outputs {
    kova::UniqueFile log;
    kova::UniqueFile raw;

    void line(std::string_view text) {
        std::string out = std::to_string(elapsedMs()) + " " + std::string(text) + "\n";
        for (std::FILE* f : {stdout, log.get()}) {
            if (!f) continue;
            std::fwrite(out.data(), 1, out.size(), f);
            std::fflush(f);
        }
    }
    void event(std::string_view text) { line("# " + std::string(text)); }
    void rawBytes(const char* data, std::size_t size) {
        if (!raw) return;
        std::fwrite(data, 1, size, raw.get());
        std::fflush(raw.get());
    }
};

std::string escaped(std::string_view bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
    }
    return out;
}

// Just enough player state to give plausible answers.
struct PlayerModel {
    std::string input;
    std::string state = "stopped";
    double positionSeconds = 0.0;
    long long playingSinceMs = -1;

    double position() const {
        return positionSeconds + (playingSinceMs >= 0 ? (elapsedMs() - playingSinceMs) / 1000.0 : 0.0);
    }
    void setPlaying(bool playing) {
        positionSeconds = position();
        playingSinceMs = playing ? elapsedMs() : -1;
        state = playing ? "playing" : (input.empty() ? "stopped" : "paused");
    }

    std::string reply(std::string_view line) {
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        std::string_view command = line.substr(0, line.find(' '));
        std::string_view argument = line.size() > command.size() ? line.substr(command.size() + 1) : "";
        if (command == "add") {
            input = std::string(argument);
            positionSeconds = 0.0;
            setPlaying(true);
            return "";
        }
        if (command == "play") {
            if (!input.empty()) setPlaying(true);
            return "";
        }
        if (command == "pause") {
            if (!input.empty()) setPlaying(state != "playing");
            return "";
        }
        if (command == "seek") {
            positionSeconds = std::atof(std::string(argument).c_str());
            if (playingSinceMs >= 0) playingSinceMs = elapsedMs();
            return "";
        }
        if (command == "stop") {
            setPlaying(false);
            positionSeconds = 0.0;
            state = "stopped";
            return "";
        }
        if (command == "status")
            return "( new input: " + input + " )\n( audio volume: 256 )\n( state " + state + " )\n";
        if (command == "get_time") return std::to_string(static_cast<long long>(position())) + "\n";
        if (command == "help") return "add XYZ, play, pause, stop, seek X, status, get_time, help\n";
        if (command.empty()) return "";
        return "Unknown command `" + std::string(command) + "'. Type 'help' for help.\n";
    }
};

void sendReply(int fd, std::string_view text) {
    // Best effort: a full buffer or a gone peer just loses the reply.
    (void)::send(fd, text.data(), text.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
}

void usage(std::FILE* out) {
    std::fprintf(out,
                 "Usage: kova-player-sim [--port N] [--log FILE] [--raw FILE]\n"
                 "  or:  kova-player-sim --help | --version\n"
                 "Simulates the video player's text control port on 127.0.0.1.\n"
                 "  --port N    listen on port N (default 4000; 0 picks a free port)\n"
                 "  --log FILE  also write the printed lines to FILE\n"
                 "  --raw FILE  write the exact bytes received to FILE\n"
                 "  --help      show this text and exit\n"
                 "  --version   show the version and exit\n"
                 "Prints \"<ms> <line>\" per received line, ms since start; stops on SIGTERM/SIGINT.\n");
}

// Serves one connection until the peer closes or a stop signal arrives.
void serve(int fd, Outputs& out, const sigset_t& waitMask) {
    PlayerModel player;
    std::string pending;
    sendReply(fd, "Player control interface ready. Type 'help' for help.\n> ");
    while (!stopRequested) {
        pollfd pfd{fd, POLLIN, 0};
        int ready = ::ppoll(&pfd, 1, nullptr, &waitMask);
        if (ready < 0) {
            if (errno == EINTR) continue;
            break;
        }
        char buffer[4096];
        ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        out.rawBytes(buffer, static_cast<std::size_t>(got));
        pending.append(buffer, static_cast<std::size_t>(got));
        std::size_t end;
        while ((end = pending.find('\n')) != std::string::npos) {
            std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            out.line(escaped(line));
            sendReply(fd, player.reply(line) + "> ");
        }
    }
    if (!pending.empty()) out.line(escaped(pending) + " [no line feed]");
}

// The options into port and out; the status to leave with when they end the program (help, version,
// misuse).
std::optional<int> readOptions(int argc, char** argv, int& port, Outputs& out) {
    enum { kHelp = 'h', kVersion = 0x100, kPort, kLog, kRaw };
    static const option longOptions[] = {
        {"help", no_argument, nullptr, kHelp},      {"version", no_argument, nullptr, kVersion},
        {"port", required_argument, nullptr, kPort}, {"log", required_argument, nullptr, kLog},
        {"raw", required_argument, nullptr, kRaw},   {nullptr, 0, nullptr, 0}};
    opterr = 0;
    int choice;
    while ((choice = getopt_long(argc, argv, ":h", longOptions, nullptr)) != -1) {
        switch (choice) {
            case kHelp: usage(stdout); return 0;
            case kVersion: return kova::cli::printVersion(kProgram);
            case kPort: {
                const std::optional<long> value = kova::cli::integerIn(optarg, 0, 65535);
                if (!value) return kova::cli::misuse(kProgram, std::string("bad port '") + optarg + "'");
                port = static_cast<int>(*value);
                break;
            }
            case kLog:
            case kRaw: {
                kova::UniqueFile file(std::fopen(optarg, "w"));
                if (!file) return kova::cli::misuse(kProgram, std::string("cannot write '") + optarg + "': " + std::strerror(errno));
                (choice == kLog ? out.log : out.raw) = std::move(file);
                break;
            }
            default: return kova::cli::misuse(kProgram, kova::cli::getoptError(choice, argv, longOptions));
        }
    }
    if (optind < argc) return kova::cli::misuse(kProgram, std::string("unexpected argument '") + argv[optind] + "'");
    return std::nullopt;
}

// One connection at a time, each served until it closes, until a stop signal.
void serveConnections(const kova::UniqueFd& listener, Outputs& out, const sigset_t& waitMask) {
    while (!stopRequested) {
        pollfd pfd{listener.get(), POLLIN, 0};
        if (::ppoll(&pfd, 1, nullptr, &waitMask) <= 0) continue;
        sockaddr_in peer{};
        socklen_t peerLength = sizeof peer;
        const kova::UniqueFd connection(::accept4(listener.get(), reinterpret_cast<sockaddr*>(&peer), &peerLength, SOCK_CLOEXEC));
        if (!connection) continue;
        char host[INET_ADDRSTRLEN] = "?";
        ::inet_ntop(AF_INET, &peer.sin_addr, host, sizeof host);
        out.event(std::string("connected from ") + host + ":" + std::to_string(ntohs(peer.sin_port)));
        serve(connection.get(), out, waitMask);
        out.event("closed");
    }
}

}  // namespace

int main(int argc, char** argv) {
    int port = 4000;
    Outputs out;
    if (const std::optional<int> status = readOptions(argc, argv, port, out)) return *status;

    std::signal(SIGPIPE, SIG_IGN);
    const sigset_t waitMask = kova::blockStopSignals(onStopSignal);
    const kova::LoopbackListener listening = kova::listenOnLoopback(port, 4);
    if (!listening.fd) {
        std::fprintf(stderr, "kova-player-sim: cannot listen on 127.0.0.1:%d: %s\n", port,
                     listening.error.message().c_str());
        return 1;
    }
    out.event("listening on 127.0.0.1:" + std::to_string(listening.port));
    serveConnections(listening.fd, out, waitMask);
    out.event("stopped");
    return 0;
}
