/*
 * Turns the reasons for refusing a clip into std::error_code values with readable messages, so
 * that they travel in the same error argument as system errors. The file-type bits of a mode are
 * mapped to a ClipError, which converts to an error_code through make_error_code.
 */
#include "ClipError.h"

#include <sys/stat.h>

#include <string>

namespace kova::player {

std::error_code make_error_code(ClipError error) {
    static const struct : std::error_category {
        const char* name() const noexcept override { return "clip"; }
        std::string message(int code) const override {
            switch (static_cast<ClipError>(code)) {
                case ClipError::fifo: return "a FIFO, not a clip file";
                case ClipError::characterDevice: return "a character device, not a clip file";
                case ClipError::blockDevice: return "a block device, not a clip file";
                case ClipError::socket: return "a socket, not a clip file";
                case ClipError::folder: return "a folder, not a clip file";
                // Leaves the switch to share the return below with numbers outside the enum, so
                // message() has a text for any code.
                case ClipError::notRegular: break;
                case ClipError::noVideoStream: return "no video stream it can decode";
                case ClipError::cannotConvert: return "cannot convert the decoded picture";
                case ClipError::cannotScale: return "cannot convert the picture to its pixels";
            }
            return "not a regular file, not a clip file";
        }
    } category;
    // An error_code refers to its category by address, and equality compares that address, so one
    // static object serves all calls.
    return {static_cast<int>(error), category};
}

std::error_code clipKindError(unsigned mode) {
    if (S_ISFIFO(mode)) return ClipError::fifo;
    if (S_ISCHR(mode)) return ClipError::characterDevice;
    if (S_ISBLK(mode)) return ClipError::blockDevice;
    if (S_ISSOCK(mode)) return ClipError::socket;
    if (S_ISDIR(mode)) return ClipError::folder;
    return ClipError::notRegular;
}

}  // namespace kova::player
