/*
 * Runs a line-based text console on the loopback address. Each call to serve waits once, then
 * reads the clients that have data, passes their complete lines to the caller's handler and sends
 * back the answers, and last takes in a new connection. Text sent to clients is best effort, so a
 * slow client loses output instead of holding up the loop.
 */
#include "ConsoleServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tools/common/LoopbackListener.h"

namespace kova::player {

namespace {

// MSG_DONTWAIT drops what the socket buffer cannot take instead of waiting. MSG_NOSIGNAL makes a
// write to a closed peer fail with an error instead of raising SIGPIPE, which by default ends the
// process.
void sendBestEffort(int fd, std::string_view text) {
    (void)::send(fd, text.data(), text.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
}

}  // namespace

std::unique_ptr<ConsoleServer> ConsoleServer::listen(int port, const std::string& rawFolder, std::string& error) {
    const tools::LoopbackListener listening = tools::listenOnLoopback(port, 8);
    if (listening.fd < 0) {
        error = "cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno);
        return nullptr;
    }
    const int wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    return std::unique_ptr<ConsoleServer>(new ConsoleServer(listening.fd, wakeFd, listening.port, rawFolder));
}

ConsoleServer::~ConsoleServer() {
    for (Client& client : clients_) close(client);
    ::close(listener_);
    ::close(wakeFd_);
}

// The write adds to a counter, so several wakes before the next serve end just one wait, and a
// wake that comes before the wait starts still ends it.
void ConsoleServer::wake() {
    const uint64_t one = 1;
    (void)!::write(wakeFd_, &one, sizeof one);
}

void ConsoleServer::serve(std::chrono::microseconds timeout, const LineHandler& handle, const sigset_t* waitMask) {
    // Slots 0 and 1 are fixed, so the client at index i in clients_ is always at fds[i + 2].
    std::vector<pollfd> fds{{listener_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    for (const Client& client : clients_) fds.push_back({client.fd, POLLIN, 0});
    const long long micros = std::max<long long>(0, timeout.count());
    // 1500000 microseconds become 1 s and 500000000 ns. A negative timeout counts as 0, which
    // polls without waiting.
    const timespec wait{static_cast<time_t>(micros / 1000000), static_cast<long>(micros % 1000000) * 1000L};
    if (::ppoll(fds.data(), fds.size(), &wait, waitMask) <= 0) return;
    if (fds[1].revents) {
        uint64_t count;
        (void)!::read(wakeFd_, &count, sizeof count);
    }
    // Clients first (in their own order), then new connections, so that indices stay valid.
    std::vector<Client> kept;
    for (std::size_t i = 0; i < clients_.size(); ++i) {
        // Hang-ups and errors also set revents, so a client that has gone reaches read too, where
        // recv reports it.
        if (fds[i + 2].revents && !read(clients_[i], handle)) {
            close(clients_[i]);
            continue;
        }
        kept.push_back(clients_[i]);
    }
    clients_ = std::move(kept);
    if (fds[0].revents & POLLIN) accept();
}

void ConsoleServer::broadcast(std::string_view text) {
    for (const Client& client : clients_) sendBestEffort(client.fd, text);
}

void ConsoleServer::accept() {
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    std::FILE* raw = nullptr;
    ++connections_;
    if (!rawFolder_.empty()) {
        const std::string path = rawFolder_ + "/connection-" + std::to_string(connections_) + ".raw";
        raw = std::fopen(path.c_str(), "wb");
    }
    clients_.push_back({fd, {}, raw});
    sendBestEffort(fd, std::string(kConsoleGreeting) + kConsolePrompt);
}

// Returns false when the peer has closed or failed, and serve then closes the client.
bool ConsoleServer::read(Client& client, const LineHandler& handle) {
    char buffer[4096];
    const ssize_t got = ::recv(client.fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) return true;
    if (got <= 0) return false;
    if (client.raw) {
        std::fwrite(buffer, 1, static_cast<std::size_t>(got), client.raw);
        std::fflush(client.raw);
    }
    client.pending.append(buffer, static_cast<std::size_t>(got));
    std::size_t end;
    // One read can hold several lines or part of one: "play\r\nsta" answers "play" and keeps "sta"
    // until its line end arrives.
    while ((end = client.pending.find('\n')) != std::string::npos) {
        std::string line = client.pending.substr(0, end);
        client.pending.erase(0, end + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        sendBestEffort(client.fd, handle(line) + kConsolePrompt);
    }
    // A peer that never ends its line is not allowed to grow the buffer without bound.
    if (client.pending.size() > 65536) client.pending.clear();
    return true;
}

void ConsoleServer::close(Client& client) {
    ::close(client.fd);
    if (client.raw) std::fclose(client.raw);
    client.raw = nullptr;
}

}  // namespace kova::player
