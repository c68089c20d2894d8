/*
 * Builds the player's text commands, each a line of its own, and groups them in the order a trial
 * sends them: stop and add to load the clip, then pause, seek and play to start it. A clip given
 * by number makes a line cut to a fixed length, while a file name is sent whole.
 */
#include "core/experiment/PlayerCommands.h"

#include <cstdio>

namespace kova {

namespace {

// The field widths make every formatted line at least `bytes` long; a longer one is cut.
std::string cutTo(const char* line, int length, std::size_t bytes) {
    // A failed snprintf returns a negative length; it becomes an empty string here, where the bare
    // cast would make a huge count.
    std::size_t kept = length < 0 ? 0 : static_cast<std::size_t>(length);
    return std::string(line, kept < bytes ? kept : bytes);
}

}  // namespace

std::string stopCommand() { return "stop\n"; }

std::string addCommand(int32_t video) {
    char line[48];  // room for any int32
    int length = std::snprintf(line, sizeof line, "add C:/video/%2d.VOB\n", static_cast<int>(video));
    return cutTo(line, length, kAddCommandBytes);
}

std::string addCommand(std::string_view file) { return "add " + std::string(file) + "\n"; }

std::string pauseCommand() { return "pause\n"; }

std::string seekCommand(int32_t seekSeconds) {
    char line[32];  // room for any int32
    // Zeros fill the number up to four digits: 75 gives "seek 0075".
    int length = std::snprintf(line, sizeof line, "seek %04d\n", static_cast<int>(seekSeconds));
    return cutTo(line, length, kSeekCommandBytes);
}

std::string playCommand() { return "play\n"; }

std::string checkClipsCommand() { return "check\n"; }

std::vector<std::string> trialLoadCommands(int32_t video) { return {stopCommand(), addCommand(video)}; }

std::vector<std::string> trialLoadCommands(std::string_view file) { return {stopCommand(), addCommand(file)}; }

std::vector<std::string> trialPlayCommands(int32_t seekSeconds) {
    return {pauseCommand(), seekCommand(seekSeconds), playCommand()};
}

}  // namespace kova
