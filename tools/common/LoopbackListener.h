// A TCP listener on 127.0.0.1, as the stand-ins and probes open it for their peers.
#pragma once

namespace kova::tools {

struct LoopbackListener {
    int fd = -1;              // -1 when listening failed
    int port = 0;             // the port bound (the one picked when 0 was asked for)
    const char* failedCall = nullptr;  // "socket", "bind" or "listen" when fd is -1
};

// Listens on 127.0.0.1:port (0 picks a free port), with SO_REUSEADDR so a restarted program gets its
// fixed port back at once. On failure errno tells why and nothing is left open.
LoopbackListener listenOnLoopback(int port, int backlog);

}  // namespace kova::tools
