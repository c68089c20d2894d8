#include "core/commands/RemoteMessage.h"

namespace kova {

RemoteAction parseRemoteMessage(std::string_view bytes) {
    const std::string_view text = bytes.substr(0, bytes.find('\0'));
    if (text.find(" 01 ") != std::string_view::npos) return RemoteAction::none;
    // Up is tested first: a message with both marks steps up.
    if (text.find("C+") != std::string_view::npos) return RemoteAction::stepUp;
    if (text.find("C-") != std::string_view::npos) return RemoteAction::stepDown;
    return RemoteAction::none;
}

}  // namespace kova
