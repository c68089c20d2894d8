// The player's text control port: a TCP listener on 127.0.0.1 with up to kConsoleClients clients
// (the next one is told so and closed). Each client gets the greeting and prompt; every complete
// line it sends is handed to the caller, whose answer is sent back followed by the prompt "> ".
// Answers never wait on a client: what its socket does not take is kept, whole and in order, and
// sent as it reads; a client that lets more than kConsoleBacklogBytes wait is closed (said on
// stderr), so one that never reads cannot stall playback or grow the player without bound.
#pragma once

#include <csignal>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/platform/UniqueHandles.h"

namespace kova::player {

inline constexpr const char* kConsoleGreeting = "KOVA player stand-in: command line interface. Type 'help' for help.\n";
inline constexpr const char* kConsolePrompt = "> ";
inline constexpr std::size_t kConsoleClients = 16;
inline constexpr std::size_t kConsoleBacklogBytes = 1 << 20;

class ConsoleServer {
public:
    // Listens on 127.0.0.1:port (0 picks a free port). rawFolder, when not empty, receives the exact
    // bytes of each connection in "connection-N.raw", N counted from 1 in the order of arrival.
    // Null with error set when the port or the wake-up event cannot be had.
    [[nodiscard]] static std::unique_ptr<ConsoleServer> listen(int port, const std::string& rawFolder,
                                                               std::error_code& error);
    ~ConsoleServer() = default;
    ConsoleServer(const ConsoleServer&) = delete;
    ConsoleServer& operator=(const ConsoleServer&) = delete;

    int port() const { return port_; }

    using LineHandler = std::function<std::string(std::string_view line)>;
    // Waits at most `timeout` for connections and input (a signal outside waitMask, or wake(),
    // ends the wait early) and handles every complete line that arrived.
    void serve(std::chrono::microseconds timeout, const LineHandler& handle, const sigset_t* waitMask = nullptr);
    // Ends a wait in serve() from another thread.
    void wake();
    // Sends text to every client, as the answers are.
    void broadcast(std::string_view text);

private:
    struct Client {
        UniqueFd fd;
        std::string pending;
        UniqueFd raw;  // the connection's bytes, when asked for
        int number = 0;  // in the order of arrival, from 1
        std::string outgoing;  // answers its socket has not taken yet
        bool closing = false;  // it let too much wait: closed at the end of this round
        // Its end no longer takes answers (reset, or shut for reading): the lines it sent before are
        // still carried out, as a peer that sends its commands and goes expects.
        bool deaf = false;
    };
    ConsoleServer(UniqueFd listener, UniqueFd wakeFd, int port, std::string rawFolder)
        : listener_(std::move(listener)), wakeFd_(std::move(wakeFd)), port_(port), rawFolder_(std::move(rawFolder)) {}
    void accept();
    // False when the client has gone.
    [[nodiscard]] bool read(Client& client, const LineHandler& handle);
    // Queues text for the client and sends what its socket takes now; marks it closing when too
    // much waits.
    void send(Client& client, std::string_view text);
    // Its answers go nowhere from now on; its lines are still read and carried out.
    void stopAnswering(Client& client);
    // Sends what waits; false when the connection failed.
    [[nodiscard]] bool flush(Client& client);

    UniqueFd listener_;
    UniqueFd wakeFd_;
    int port_;
    std::string rawFolder_;
    int connections_ = 0;
    bool saidFull_ = false;  // a client was turned away while all places were taken
    std::vector<Client> clients_;
};

}  // namespace kova::player
