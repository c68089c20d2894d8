// Command line of kova-player, parsed before anything starts so that --help works anywhere.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/cli/ScreenChoice.h"
#include "core/experiment/Study.h"

namespace kova::player {

// Which weights table a frame gets on the picture route.
enum class TableChoice { byPicture, intra, inter };

// Where the weights act: in the decoder, on each block's dequantized coefficients (the exact
// route, MPEG-1/2 clips), or on the decoded picture's 8 x 8 blocks, one table per picture (every
// other clip, and on request).
enum class Route { exact, pictures };

struct PlayerOptions {
    int port = 4000;
    std::string section = "/mpeg_variables";  // read unless readFiles
    bool readFiles = false;
    std::string filesFolder = "C:/";
    bool headless = false;
    std::string frameLog;   // headless: one line per frame shown; empty for standard output
    std::string pngFolder;  // one PNG per frame shown, when set
    std::string dumpFolder;  // the shown 4:2:0 planes of each frame, raw, when set
    std::string rawFolder;   // the bytes received on each connection, when set
    bool loop = false;       // start the clip again at its end instead of stopping
    bool fitToWindow = true;
    bool fullscreen = false;  // start in the subject's view
    std::optional<cli::ScreenChoice> screen;  // the monitor of the subject's view; none: the primary
    std::string timingLog;    // one line per frame on its timing, when set
    TableChoice tables = TableChoice::byPicture;
    Route route = Route::exact;
    std::shared_ptr<const Study> study;  // --study: whose clips are checked; none: the built-in study
};

extern const char* const kUsage;

// 0 to go on; -1 when --help was shown (exit 0); otherwise the exit status after a message.
int parsePlayerOptions(int argc, char** argv, PlayerOptions& options);

}  // namespace kova::player
