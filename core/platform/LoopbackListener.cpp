#include "core/platform/LoopbackListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdint>

namespace kova {

namespace {

// Called while the caller's descriptor is still open, so its later close cannot change the errno
// recorded here.
LoopbackListener failed(const char* call) { return {UniqueFd(), 0, call, {errno, std::generic_category()}}; }

}  // namespace

LoopbackListener listenOnLoopback(int port, int backlog) {
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return failed("socket");
    const int yes = 1;
    // Without it a restarted program would wait for its fixed port; listening works either way.
    (void)::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return failed("bind");
    if (::listen(fd.get(), backlog) != 0) return failed("listen");
    // With port 0 the system picks one, so the number is read back.
    socklen_t length = sizeof address;
    if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) return failed("getsockname");
    return {std::move(fd), ntohs(address.sin_port), nullptr, {}};
}

}  // namespace kova
