/*
 * Runs the console in rounds, one per serve() call: queued answers are flushed, arriving bytes are
 * split into lines for the handler, then one new connection is taken. clients_ and its buffers
 * have no lock, so serve() and broadcast() belong on one thread, while wake() touches only the
 * eventfd and may come from another. A failed write only makes a client deaf; a failed read or too
 * large a backlog removes it, and its descriptors go with its entry.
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

#include "core/platform/CheckedOpen.h"
#include "core/platform/LoopbackListener.h"

namespace kova::player {

namespace {

// For a peer about to be closed, so the result is ignored and nothing is queued. MSG_NOSIGNAL
// keeps a vanished peer from raising SIGPIPE.
void sendBestEffort(int fd, std::string_view text) {
    (void)::send(fd, text.data(), text.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
}

std::string clientsFullText() {
    return "kova-player: " + std::to_string(kConsoleClients) +
           " console clients are connected, the most it takes; this connection is closed\n";
}

}  // namespace

std::unique_ptr<ConsoleServer> ConsoleServer::listen(int port, const std::string& rawFolder, std::error_code& error) {
    LoopbackListener listening = listenOnLoopback(port, 8);
    if (!listening.fd) {
        error = listening.error;
        return nullptr;
    }
    // Without it no other thread could end a wait, and the window would wait for the next command.
    UniqueFd wakeFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wakeFd) {
        error = {errno, std::generic_category()};
        return nullptr;
    }
    return std::unique_ptr<ConsoleServer>(
        new ConsoleServer(std::move(listening.fd), std::move(wakeFd), listening.port, rawFolder));
}

void ConsoleServer::wake() {
    const uint64_t one = 1;
    // A full counter (2^64 - 2 wakes not yet seen) wakes the wait just the same.
    (void)!::write(wakeFd_.get(), &one, sizeof one);
}

void ConsoleServer::serve(std::chrono::microseconds timeout, const LineHandler& handle, const sigset_t* waitMask) {
    std::vector<pollfd> fds{{listener_.get(), POLLIN, 0}, {wakeFd_.get(), POLLIN, 0}};
    // POLLOUT is asked for only while answers wait: an idle socket is nearly always writable and
    // would end every wait at once.
    for (const Client& client : clients_)
        fds.push_back({client.fd.get(), static_cast<short>(POLLIN | (client.outgoing.empty() ? 0 : POLLOUT)), 0});
    // A deadline already past becomes a plain check without waiting, as ppoll rejects a negative
    // time. 1,500,000 microseconds become 1 s and 500,000,000 ns.
    const long long micros = std::max<long long>(0, timeout.count());
    const timespec wait{static_cast<time_t>(micros / 1000000), static_cast<long>(micros % 1000000) * 1000L};
    // Covers both the timeout (0) and a signal or failure (-1); revents hold nothing to act on
    // then.
    if (::ppoll(fds.data(), fds.size(), &wait, waitMask) <= 0) return;
    if (fds[1].revents) {
        uint64_t count;
        // Only emptied so the next wait waits; a wake seen is a wake whatever the count.
        (void)!::read(wakeFd_.get(), &count, sizeof count);
    }
    // Clients first (in their own order), then new connections, so that indices stay valid.
    std::vector<Client> kept;
    for (std::size_t i = 0; i < clients_.size(); ++i) {
        Client& client = clients_[i];
        // Entries 0 and 1 are the listener and the eventfd, so client i is at i + 2. This holds
        // only while clients_ keeps its order and size, which is why the survivors are gathered in
        // kept.
        const short events = fds[i + 2].revents;
        if ((events & POLLOUT) && !flush(client)) stopAnswering(client);
        // Hang-ups and errors go to read() as well as input: recv still delivers lines sent before
        // the peer left, then reports the end. A client skipped here is destroyed when clients_ is
        // replaced.
        if ((events & ~POLLOUT) && !read(client, handle)) continue;
        if (client.closing) continue;
        kept.push_back(std::move(client));
    }
    clients_ = std::move(kept);
    if (fds[0].revents & POLLIN) accept();
}

void ConsoleServer::broadcast(std::string_view text) {
    for (Client& client : clients_) send(client, text);
    // Removal waits until the loop is over, since erasing inside it would invalidate its
    // iterators.
    std::erase_if(clients_, [](const Client& client) { return client.closing; });
}

void ConsoleServer::stopAnswering(Client& client) {
    client.deaf = true;
    client.outgoing.clear();
}

void ConsoleServer::send(Client& client, std::string_view text) {
    if (client.closing || client.deaf) return;
    client.outgoing.append(text);
    if (!flush(client)) {
        stopAnswering(client);
        return;
    }
    // Measured after the flush, so only bytes the socket refused count. Exactly 1,048,576 waiting
    // bytes are still allowed; one more closes the client.
    if (client.outgoing.size() > kConsoleBacklogBytes) {
        std::fprintf(stderr,
                     "kova-player: console client %d closed: it did not read its answers (%zu bytes waiting)\n",
                     client.number, client.outgoing.size());
        client.closing = true;
    }
}

bool ConsoleServer::flush(Client& client) {
    while (!client.outgoing.empty()) {
        const ssize_t sent =
            ::send(client.fd.get(), client.outgoing.data(), client.outgoing.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        // The socket is full, which is no failure: the rest stays queued and the next serve() asks
        // for POLLOUT.
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        if (sent <= 0) return false;
        // A send may take only part of the text; removing just that part keeps the remainder in
        // order.
        client.outgoing.erase(0, static_cast<std::size_t>(sent));
    }
    return true;
}

void ConsoleServer::accept() {
    UniqueFd fd(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!fd) return;
    if (clients_.size() >= kConsoleClients) {
        // Told why, and said once on stderr until a place is free again.
        sendBestEffort(fd.get(), clientsFullText());
        if (!saidFull_) std::fputs(clientsFullText().c_str(), stderr);
        saidFull_ = true;
        // Returning destroys fd, which closes the refused connection. It was not counted, so
        // connection numbers cover admitted clients only.
        return;
    }
    saidFull_ = false;
    UniqueFd raw;
    ++connections_;
    if (!rawFolder_.empty()) {
        const std::string path = rawFolder_ + "/connection-" + std::to_string(connections_) + ".raw";
        std::error_code error;
        raw = openOwnFileDescriptor(path, WriteOpening::truncate, error);
        // The client is served even when its file cannot be opened; raw then stays empty and
        // read() skips the copy.
        if (error) std::fprintf(stderr, "kova-player: cannot keep the bytes of connection %d in %s: %s\n",
                                connections_, path.c_str(), error.message().c_str());
    }
    Client& client = clients_.emplace_back(Client{std::move(fd), {}, std::move(raw), connections_, {}, false});
    send(client, std::string(kConsoleGreeting) + kConsolePrompt);
}

bool ConsoleServer::read(Client& client, const LineHandler& handle) {
    char buffer[4096];
    // One recv of up to 4096 bytes per round gives the other clients their turn; what remains
    // makes the next poll return at once.
    const ssize_t got = ::recv(client.fd.get(), buffer, sizeof buffer, MSG_DONTWAIT);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) return true;
    // Zero is the peer's orderly end. An unfinished line still in pending is dropped with the
    // client.
    if (got <= 0) return false;
    // Copied before the line splitting, so the file keeps carriage returns and unfinished lines.
    // After a failed write the copy stops for this connection.
    if (client.raw && writeAllBytes(client.raw.get(), {buffer, static_cast<std::size_t>(got)})) {
        std::fprintf(stderr, "kova-player: the bytes of a connection could not all be kept\n");
        client.raw.reset();
    }
    client.pending.append(buffer, static_cast<std::size_t>(got));
    std::size_t end;
    // With "help\r\nqu" pending, the handler gets "help" and "qu" stays until its newline arrives.
    // An empty line reaches the handler too.
    while ((end = client.pending.find('\n')) != std::string::npos) {
        std::string line = client.pending.substr(0, end);
        client.pending.erase(0, end + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        send(client, handle(line) + kConsolePrompt);
        // Lines left in pending are not carried out once the backlog limit has marked the client
        // closing.
        if (client.closing) return true;
    }
    // A peer that never ends its line is not allowed to grow the buffer without bound.
    if (client.pending.size() > 65536) client.pending.clear();
    return true;
}

}  // namespace kova::player
