// The remote control's text messages: each read of at most 40 bytes is one message; "C+" steps up,
// "C-" steps down, and " 01 " anywhere makes the message do nothing.
#pragma once

#include <cstddef>
#include <string_view>

namespace kova {

inline constexpr std::size_t kRemoteReadSize = 40;
inline constexpr unsigned short kRemoteControlPort = 8765;

enum class RemoteAction { none, stepUp, stepDown };

// bytes are exactly what one read delivered; the text ends at the first NUL byte.
RemoteAction parseRemoteMessage(std::string_view bytes);

}  // namespace kova
