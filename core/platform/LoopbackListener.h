// A TCP listener on 127.0.0.1, as the player and the stand-ins open it for their peers.
#pragma once

#include <system_error>

#include "core/platform/UniqueHandles.h"

namespace kova {

struct LoopbackListener {
    UniqueFd fd;   // empty when listening failed
    int port = 0;  // the port bound (the one picked when 0 was asked for)
    const char* failedCall = nullptr;  // "socket", "bind" or "listen" when fd is empty
    std::error_code error;             // why that call failed
};

// Listens on 127.0.0.1:port (0 picks a free port), with SO_REUSEADDR so a restarted program gets its
// fixed port back at once. On failure nothing is left open.
[[nodiscard]] LoopbackListener listenOnLoopback(int port, int backlog);

}  // namespace kova
