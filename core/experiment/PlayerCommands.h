// The command lines sent to the video player's text control port: ASCII, one line feed at the end,
// no terminating zero byte. The player's answers are read for faults (PlayerAnswers.h).
//
// "add" and "seek" are always exactly 20 and 10 bytes: the formatted line cut to that length. Every
// video number (two digits) and offset (below 1000) of the trial tables fills the line exactly. A
// value outside that range is still formatted safely in full, but only its first 20 or 10 bytes are
// sent, so such a line arrives without its line feed (for example video 100 sends
// "add C:/video/100.VOB" and offset 12345 sends "seek 12345").
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kova {

inline constexpr const char* kPlayerHost = "localhost";
inline constexpr unsigned short kPlayerPort = 4000;
// The player needs a moment to open the added file before it can be positioned.
inline constexpr int kPlayerLoadWaitMs = 350;

inline constexpr std::size_t kAddCommandBytes = 20;
inline constexpr std::size_t kSeekCommandBytes = 10;

std::string stopCommand();                     // "stop\n"
std::string addCommand(int32_t video);         // "add C:/video/%2d.VOB\n", 20 bytes
// A study's clip by its name for the player: "add NAME\n" (the built-in study's names give the
// same 20 bytes as the line above).
std::string addCommand(std::string_view file);
std::string pauseCommand();                    // "pause\n"
std::string seekCommand(int32_t seekSeconds);  // "seek %04d\n", 10 bytes
std::string playCommand();                     // "play\n"
// Not a trial's line: asks the player to check its clips again (kova-player reports the outcome in
// its display report; a player that does not know it ignores it).
std::string checkClipsCommand();               // "check\n"

// A trial start sends the load lines ("stop", "add"), waits kPlayerLoadWaitMs, then sends the play
// lines ("pause", "seek", "play"), each line as one command.
std::vector<std::string> trialLoadCommands(int32_t video);
std::vector<std::string> trialLoadCommands(std::string_view file);
std::vector<std::string> trialPlayCommands(int32_t seekSeconds);

}  // namespace kova
