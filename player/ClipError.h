// Why the player cannot show a clip, where neither the system nor FFmpeg has the word (those come
// as std::generic_category and makeAvError).
#pragma once

#include <system_error>

namespace kova::player {

enum class ClipError {
    fifo = 1,         // "a FIFO, not a clip file"
    characterDevice,  // and so on for each kind of file that is not a clip
    blockDevice,
    socket,
    folder,
    notRegular,
    noVideoStream,    // "no video stream it can decode"
    cannotConvert,    // the decoded picture cannot be taken into 8-bit 4:2:0
    cannotScale,      // a picture cannot be converted to the screen's or a file's pixels
};

[[nodiscard]] std::error_code make_error_code(ClipError error);

// The error for a file refused for its kind, mode as the platform's checked open found it.
[[nodiscard]] std::error_code clipKindError(unsigned mode);

}  // namespace kova::player

template <>
struct std::is_error_code_enum<kova::player::ClipError> : std::true_type {};
