#include "core/platform/LoopbackLink.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace kova {

namespace {

std::error_code lastError() { return {errno, std::generic_category()}; }

// A socket turning writable says that the attempt is over, not that it succeeded; SO_ERROR holds
// the outcome, and reading it clears it.
std::error_code pendingError(int fd) {
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return lastError();
    return error ? std::error_code(error, std::generic_category()) : std::error_code();
}

}  // namespace

// The first attempt is due at once, whatever the clock reads. After an attempt at 5000, 5999 is
// too early and 6000 is due.
bool linkAttemptDue(const LinkWatch& watch, int64_t nowMs) {
    return !watch.up && (!watch.attempted || nowMs - watch.lastAttemptMs >= kLinkRetryMs);
}

// POLLRDHUP must be asked for; POLLHUP and POLLERR are reported regardless.
bool connectionEnded(int fd) {
    pollfd watch{fd, POLLRDHUP, 0};
    return ::poll(&watch, 1, 0) == 1 && (watch.revents & (POLLRDHUP | POLLHUP | POLLERR));
}

void LoopbackLink::close() {
    fd_.reset();
    state_ = State::down;
}

bool LoopbackLink::connect(int waitMs) {
    close();
    failure_.clear();
    fd_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd_) {
        failure_ = lastError();
        return false;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port_);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        state_ = State::up;
        return true;
    }
    if (errno != EINPROGRESS) {
        failure_ = lastError();
        close();
        return false;
    }
    state_ = State::connecting;
    // The attempt stays pending here, with no failure recorded; look() learns its outcome.
    if (waitMs <= 0) return false;
    pollfd writable{fd_.get(), POLLOUT, 0};
    if (::poll(&writable, 1, waitMs) == 1) {
        if (!(failure_ = pendingError(fd_.get()))) {
            state_ = State::up;
            return true;
        }
    } else {
        failure_ = std::make_error_code(std::errc::timed_out);
    }
    // Given up: an attempt left pending could still complete later.
    close();
    return false;
}

LoopbackLink::Look LoopbackLink::look(std::string& received) {
    received += held_;
    held_.clear();
    // Taken out and reset, so an end found by send() is reported once, along with the bytes that
    // came before it.
    Look found = heldEnd_;
    heldEnd_ = {};
    if (found.wentDown) return found;
    if (state_ == State::connecting) {
        pollfd writable{fd_.get(), POLLOUT, 0};
        if (::poll(&writable, 1, 0) != 1) return found;
        if ((found.why = pendingError(fd_.get()))) {
            found.failed = true;
            close();
            return found;
        }
        state_ = State::up;
        found.cameUp = true;
    }
    if (state_ != State::up) return found;
    char bytes[4096];
    // Reads until the socket is empty, so bytes sent just before the peer closed are in received
    // when wentDown is set.
    for (;;) {
        const ssize_t got = ::recv(fd_.get(), bytes, sizeof bytes, MSG_DONTWAIT);
        if (got > 0) {
            received.append(bytes, static_cast<std::size_t>(got));
            continue;
        }
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return found;
        // The peer's end of the stream, or the reason the link broke.
        found.why = got == 0 ? std::error_code() : lastError();
        found.wentDown = true;
        close();
        return found;
    }
}

std::error_code LoopbackLink::send(std::string_view line) {
    // A write to a peer that has closed can still succeed locally, so the end is looked for first.
    // look() empties held_ into arrived ahead of new bytes, so appending it back keeps their
    // order.
    if (state_ == State::up) {
        std::string arrived;
        const Look found = look(arrived);
        held_ += arrived;
        if (found.wentDown) heldEnd_ = found;
    }
    if (state_ != State::up) return std::make_error_code(std::errc::not_connected);
    const ssize_t sent = ::send(fd_.get(), line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent == static_cast<ssize_t>(line.size())) return {};
    // A line taken in part (a peer that has stopped reading) is never finished: the peer runs no
    // line without its end, and the link is closed.
    const std::error_code why = sent < 0 ? lastError() : std::make_error_code(std::errc::message_size);
    close();
    return why;
}

}  // namespace kova
