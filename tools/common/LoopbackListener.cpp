/*
 * Opens an IPv4 TCP socket, binds it to the loopback address and listens, then asks the kernel for
 * the bound address, so a requested port 0 comes back as the real number. A failed socket, bind or
 * listen leaves through one helper that names the call.
 */
#include "LoopbackListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace kova::tools {

namespace {

LoopbackListener failed(int fd, const char* call) {
    // Saved first, because close may overwrite the errno the caller is to read.
    const int error = errno;
    if (fd >= 0) ::close(fd);
    errno = error;
    return {-1, 0, call};
}

}  // namespace

LoopbackListener listenOnLoopback(int port, int backlog) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return failed(fd, "socket");
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return failed(fd, "bind");
    if (::listen(fd, backlog) != 0) return failed(fd, "listen");
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return {fd, ntohs(address.sin_port), nullptr};
}

}  // namespace kova::tools
