// Stand-in for the remote-control server: listens on 127.0.0.1 (port 8765 unless told otherwise),
// serves one client at a time and sends it the step messages typed on stdin or given as a script.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/cli/CommandLine.h"
#include "core/commands/RemoteMessage.h"
#include "core/platform/LoopbackListener.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kDefaultIntervalMs = 100;  // apart enough that two messages do not share one read

const char* const kProgram = "kova-remote-sim";

const char* const kUsage =
    "Usage: kova-remote-sim [--port N] [--script FILE] [-e \"cmd; cmd ...\"]\n"
    "  or:  kova-remote-sim --help | --version\n"
    "Remote-control server simulator: listens on 127.0.0.1:N (default 8765; 0 picks a free port),\n"
    "serves one client at a time and sends it messages.\n"
    "Commands (stdin, one per line, unless --script or -e is given):\n"
    "  up                              send \"C+\" (one coarse step up)\n"
    "  down                            send \"C-\" (one coarse step down)\n"
    "  send TEXT                       send TEXT as it is; escapes \\n \\r \\t \\0 \\\\\n"
    "  repeat N up|down [INTERVAL_MS]  send N marks, INTERVAL_MS apart (default 100)\n"
    "  wait MS                         pause, still accepting clients\n"
    "  quit                            close and exit\n"
    "Sending waits for a client when none is connected. In -e, ';' separates commands.\n"
    "Prints \"listening on 127.0.0.1:PORT\" first, then one line per event and message sent.\n";

// Makes a message printable on one line of the log. The bytes are taken as unsigned char so that
// one above 0x7f is not negative: 0xff comes out as \xff, four characters that fit the buffer with
// their terminator.
std::string escaped(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        switch (c) {
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            case '\\': out += "\\\\"; break;
            case '"': out += "\\\""; break;
            default:
                if (c < 0x20 || c >= 0x7f) {
                    char hex[8];
                    std::snprintf(hex, sizeof hex, "\\x%02x", c);
                    out += hex;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out;
}

// Turns the escapes of a typed TEXT into bytes, in one pass from left to right. An unknown escape
// keeps its backslash, so \q stays two characters, and so does a lone backslash at the end. The
// \xNN and \" forms that escaped() writes are not read back.
std::string unescaped(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        switch (text[++i]) {
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case '0': out += '\0'; break;
            case '\\': out += '\\'; break;
            default: out += '\\', out += text[i];
        }
    }
    return out;
}

// Carriage returns count as blanks, so script lines ending in CR LF work. For "  up \r" the first
// kept index is 2 and the last 3, which gives a length of 2.
std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// Flushed line by line, so a program reading the output through a pipe sees each event when it
// happens.
void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// Holds the listener and at most one client. Everything runs on one thread: clients are accepted
// and their departure noticed only inside pump(), so each wait in the program goes through it.
// clientFd_ is -1 exactly while no client is connected, and that decides which socket is polled.
class Server {
public:
    bool listenOn(int port) {
        kova::LoopbackListener listening = kova::listenOnLoopback(port, 4);
        if (!listening.fd) {
            std::fprintf(stderr, "kova-remote-sim: %s: %s\n", listening.failedCall, listening.error.message().c_str());
            return false;
        }
        // The server takes over the listening descriptor here; the port printed next is the one
        // really bound, which a caller that asked for port 0 needs in order to connect.
        listener_ = std::move(listening.fd);
        say("listening on 127.0.0.1:" + std::to_string(listening.port));
        return true;
    }

    ~Server() {
        closeClient(nullptr);
    }

    // Serves the sockets for up to timeoutMs (-1: until something happens); also returns early
    // when extraFd (stdin in interactive use) becomes readable.
    bool pump(int timeoutMs, int extraFd = -1) {
        // Slot 0 is the client or else the listener, slot 1 the extra descriptor if one is given.
        // A timeout and an interrupted poll both return false, so callers must loop on their own
        // condition.
        pollfd fds[2] = {};
        int count = 0;
        // One client at a time: further clients wait in the backlog until this one goes.
        fds[count++] = {clientFd_ >= 0 ? clientFd_ : listener_.get(), POLLIN, 0};
        if (extraFd >= 0) fds[count++] = {extraFd, POLLIN, 0};
        if (::poll(fds, static_cast<nfds_t>(count), timeoutMs) <= 0) return false;
        if (fds[0].revents) {
            if (clientFd_ < 0)
                acceptClient();
            else
                drainClient();
        }
        // Any event counts, not only readable data: a hang-up on stdin must also return true, so
        // that the caller reads and finds the end of input.
        return count > 1 && fds[1].revents != 0;
    }

    // pump() returns early on each socket event, so the time left is worked out again every round:
    // with 500 ms asked and a client connecting after 200, the next poll gets about 300.
    void waitFor(int ms) {
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
            if (left <= 0) return;
            pump(static_cast<int>(left));
        }
    }

    // Sends the whole message to the current client, or blocks until one connects. A message that
    // fails part way is dropped, not repeated for the next client.
    void send(const std::string& bytes) {
        pump(0);  // notice a client that has already gone
        if (clientFd_ < 0) {
            say("waiting for a client");
            while (clientFd_ < 0) pump(-1);
        }
        std::size_t done = 0;
        // A stream socket may take only part of the bytes, so the rest is sent from done onwards.
        // An empty message skips the loop and is still reported, as 0 bytes.
        while (done < bytes.size()) {
            const ssize_t n = ::send(clientFd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                closeClient("client gone; not sent");
                return;
            }
            done += static_cast<std::size_t>(n);
        }
        say("sent \"" + escaped(bytes) + "\" (" + std::to_string(bytes.size()) + " bytes)");
    }

private:
    bool fail(const char* what) {
        std::fprintf(stderr, "kova-remote-sim: %s: %s\n", what, std::strerror(errno));
        return false;
    }

    void acceptClient() {
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        const int fd = ::accept4(listener_.get(), reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
        // The client may have gone between poll and accept; clientFd_ then stays -1 and the
        // listener is polled again.
        if (fd < 0) return;
        clientFd_ = fd;
        char host[INET_ADDRSTRLEN] = "?";
        ::inet_ntop(AF_INET, &peer.sin_addr, host, sizeof host);
        say(std::string("client connected from ") + host + ":" + std::to_string(ntohs(peer.sin_port)));
    }

    // The client never sends anything; data is discarded, end of stream means it went.
    void drainClient() {
        char buffer[256];
        // MSG_DONTWAIT keeps a false wake-up from blocking the loop, and the errors that merely
        // mean "nothing now" do not count as a disconnect. Data beyond 256 bytes stays queued and
        // makes the next poll return again.
        const ssize_t n = ::recv(clientFd_, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
            closeClient("client disconnected");
    }

    void closeClient(const char* message) {
        if (clientFd_ < 0) return;
        ::close(clientFd_);
        // Back to -1, so the next pump() polls the listener and a client waiting in the backlog
        // gets its turn. A null message closes silently, as the destructor does.
        clientFd_ = -1;
        if (message) say(message);
    }

    kova::UniqueFd listener_;
    int clientFd_ = -1;
};

std::optional<std::string> markFor(const std::string& word) {
    if (word == "up") return std::string("C+");
    if (word == "down") return std::string("C-");
    return std::nullopt;
}

// Leaves value untouched on failure, so a default set by the caller survives. The upper bound of
// 100000000 also lets the callers cast the result to int without loss.
bool parseCount(const std::string& text, long& value) {
    const std::optional<long> count = kova::cli::integerIn(text.c_str(), 0, 100000000);
    if (count) value = *count;
    return count.has_value();
}

// run() only reports bad and leaves the reaction to its caller: a script stops there, an
// interactive session goes on.
enum class Outcome { next, quit, bad };

Outcome run(Server& server, const std::string& line) {
    const std::string command = trimmed(line);
    // Blank lines and lines starting with # are skipped, so scripts can hold remarks.
    if (command.empty() || command[0] == '#') return Outcome::next;
    std::istringstream words(command);
    std::string verb;
    words >> verb;
    if (verb == "quit" || verb == "exit") return Outcome::quit;
    if (verb == "help") {
        std::fputs(kUsage, stdout);
        return Outcome::next;
    }
    if (auto mark = markFor(verb)) {
        server.send(*mark);
        return Outcome::next;
    }
    if (verb == "send") {
        // The line is trimmed, so the verb fills indexes 0 to 3 and the search for TEXT starts at
        // 4. TEXT is cut from the line, not read as words, to keep its inner blanks. Blanks at its
        // ends are lost, but an escaped \n survives because unescaping comes after trimming.
        const std::size_t start = command.find_first_not_of(" \t", 4);
        server.send(unescaped(start == std::string::npos ? std::string() : command.substr(start)));
        return Outcome::next;
    }
    if (verb == "wait") {
        std::string ms;
        long value = 0;
        if (!(words >> ms) || !parseCount(ms, value)) return Outcome::bad;
        server.waitFor(static_cast<int>(value));
        return Outcome::next;
    }
    if (verb == "repeat") {
        std::string countText, direction, intervalText;
        long count = 0, interval = kDefaultIntervalMs;
        // Missing words leave their strings empty: an empty count or direction is refused below,
        // while an empty interval keeps the default.
        words >> countText >> direction >> intervalText;
        const auto mark = markFor(direction);
        if (!parseCount(countText, count) || !mark) return Outcome::bad;
        if (!intervalText.empty() && !parseCount(intervalText, interval)) return Outcome::bad;
        for (long i = 0; i < count; ++i) {
            // The pause comes between marks only: "repeat 3 up 50" sends at about 0, 50 and 100
            // ms. Waiting through the server lets it notice a client that leaves meanwhile.
            if (i > 0) server.waitFor(static_cast<int>(interval));
            server.send(*mark);
        }
        return Outcome::next;
    }
    return Outcome::bad;
}

// Runs commands in order; false when a command was not understood.
bool runAll(Server& server, const std::vector<std::string>& commands) {
    for (const std::string& command : commands) {
        const Outcome outcome = run(server, command);
        // quit counts as success: the remaining commands are skipped and the exit status is 0.
        if (outcome == Outcome::quit) return true;
        if (outcome == Outcome::bad) {
            std::fprintf(stderr, "kova-remote-sim: not understood: %s\n", trimmed(command).c_str());
            return false;
        }
    }
    return true;
}

// Interactive: commands from stdin while the sockets keep being served.
void runInteractive(Server& server) {
    // Input arrives in chunks, not lines, so the unfinished tail is kept here. A read of
    // "up\ndown\nqu" runs two commands and holds "qu" until its line feed comes.
    std::string pending;
    for (;;) {
        if (!server.pump(-1, STDIN_FILENO)) continue;
        char buffer[512];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // At end of input a last command without a line feed still runs.
            if (!trimmed(pending).empty()) run(server, pending);
            return;
        }
        pending.append(buffer, static_cast<std::size_t>(n));
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            const Outcome outcome = run(server, line);
            if (outcome == Outcome::quit) return;
            if (outcome == Outcome::bad) say("not understood (try help): " + trimmed(line));
        }
    }
}

// Empty parts between separators are kept, but a trailing separator adds none: "up;down;" gives
// two parts.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator)) parts.push_back(part);
    return parts;
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    long port = kova::kRemoteControlPort;
    std::vector<std::string> commands;
    bool scripted = false;
    // The long-only options start at 0x100, above any character, so they cannot clash with the
    // short ones.
    enum { kHelp = 'h', kScriptLine = 'e', kVersion = 0x100, kPort, kScript };
    static const option longOptions[] = {
        {"help", no_argument, nullptr, kHelp},       {"version", no_argument, nullptr, kVersion},
        {"port", required_argument, nullptr, kPort}, {"script", required_argument, nullptr, kScript},
        {nullptr, 0, nullptr, 0}};
    opterr = 0;
    int choice;
    // The leading colon makes getopt_long return ':' for a missing argument, as distinct from '?'
    // for an unknown option.
    while ((choice = getopt_long(argc, argv, ":he:", longOptions, nullptr)) != -1) {
        switch (choice) {
            case kHelp: std::fputs(kUsage, stdout); return 0;
            case kVersion: return kova::cli::printVersion(kProgram);
            case kPort:
                // parseCount() allows far larger numbers than a port can be, hence the second
                // check.
                if (!parseCount(optarg, port) || port > 65535)
                    return kova::cli::misuse(kProgram, std::string("bad port '") + optarg + "'");
                break;
            case kScript: {
                std::ifstream script(optarg);
                if (!script) return kova::cli::misuse(kProgram, std::string("cannot read '") + optarg + "'");
                for (std::string line; std::getline(script, line);) commands.push_back(line);
                scripted = true;
                break;
            }
            case kScriptLine:
                // Commands from -e and --script are appended in the order the options are given,
                // so the two can be mixed and repeated.
                for (const std::string& command : split(optarg, ';')) commands.push_back(command);
                scripted = true;
                break;
            default: return kova::cli::misuse(kProgram, kova::cli::getoptError(choice, argv, longOptions));
        }
    }
    if (optind < argc) return kova::cli::misuse(kProgram, std::string("unexpected argument '") + argv[optind] + "'");
    Server server;
    if (!server.listenOn(static_cast<int>(port))) return 1;
    if (!scripted) {
        runInteractive(server);
        return 0;
    }
    return runAll(server, commands) ? 0 : 1;
}
