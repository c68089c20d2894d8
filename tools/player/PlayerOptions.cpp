/*
 * Reads the command line from left to right into the options structure and holds the usage text.
 * Each option is stored as soon as it is met, so a later one overrides an earlier one, and those
 * before a mistake stay set when parsing stops.
 */
#include "PlayerOptions.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace kova::player {

const char* const kUsage =
    "Usage: kova-player [--port N] [--section NAME | --files [DIR]] [--loop] [--zoom fit|100]\n"
    "       kova-player --headless [--log FILE] [--png DIR] [--dump DIR] [--raw DIR] [options above]\n"
    "Stands in for the decoder and the video player together: listens on 127.0.0.1 for the player's\n"
    "text commands (stop, add PATH, pause, seek SECONDS, play, status, get_time, help), decodes the\n"
    "clip it is given and applies the published weights to every 8 x 8 block of each frame.\n"
    "  --port N        listen on port N (default 4000; 0 picks a free port, printed at start)\n"
    "  --section NAME  read the weights from the shared section NAME (default /mpeg_variables)\n"
    "  --files [DIR]   read config.val, intra.mat and inter.mat from DIR instead (default C:/)\n"
    "  --loop          start a clip again at its end (default: stop there, as the player does)\n"
    "  --zoom fit|100  show the picture fitted to the window (default) or at 1:1\n"
    "  --headless      no window: one line per frame shown on standard output or --log FILE\n"
    "  --png DIR       headless: also write each frame shown as DIR/<clip frame number>.png\n"
    "  --dump DIR      headless: also write each frame's 4:2:0 planes as DIR/<clip frame number>.yuv\n"
    "  --raw DIR       write the bytes received on connection N to DIR/connection-N.raw\n"
    "Paths in \"add\" are taken below the working directory, so C:/video/10.VOB is the file\n"
    "video/10.VOB in the folder named C: there.\n";

// Returns 0 to go on, -1 when help was printed and 2 after a mistake. Help goes to standard
// output, mistakes to standard error with the usage text.
int parsePlayerOptions(int argc, char** argv, PlayerOptions& options) {
    const auto bad = [](const char* what) {
        std::fprintf(stderr, "kova-player: %s\n%s", what, kUsage);
        return 2;
    };
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // An option that needs a value but comes last matches no branch below and is reported as
        // unknown.
        const bool hasValue = i + 1 < argc;
        // Used for --files, whose folder is optional: in "--files --loop" the folder keeps its
        // default and --loop is parsed next. A folder whose name starts with '-' has to be written
        // as "./-name".
        const bool nextIsValue = hasValue && argv[i + 1][0] != '-';
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return -1;
        } else if (arg == "--port" && hasValue) {
            char* end = nullptr;
            const long value = std::strtol(argv[++i], &end, 10);
            // "4000x" is refused because end stops at the x. A number too large for long comes
            // back as LONG_MAX, so the upper bound refuses it too.
            if (*end != '\0' || value < 0 || value > 65535) return bad("bad port");
            options.port = static_cast<int>(value);
        } else if (arg == "--section" && hasValue) {
            options.section = argv[++i];
            // Undoes an earlier --files, so whichever of the two comes last decides where the
            // weights are read from.
            options.readFiles = false;
        } else if (arg == "--files") {
            options.readFiles = true;
            if (nextIsValue) options.filesFolder = argv[++i];
        } else if (arg == "--headless") {
            options.headless = true;
        } else if (arg == "--log" && hasValue) {
            options.frameLog = argv[++i];
        } else if (arg == "--png" && hasValue) {
            options.pngFolder = argv[++i];
        } else if (arg == "--dump" && hasValue) {
            options.dumpFolder = argv[++i];
        } else if (arg == "--raw" && hasValue) {
            options.rawFolder = argv[++i];
        } else if (arg == "--loop") {
            options.loop = true;
        } else if (arg == "--zoom" && hasValue) {
            const std::string_view zoom = argv[++i];
            if (zoom != "fit" && zoom != "100") return bad("--zoom takes fit or 100");
            options.fitToWindow = zoom == "fit";
        } else {
            // The temporary string lives until the end of the full expression, so the pointer
            // stays valid while bad prints it.
            return bad(("unknown option " + std::string(arg)).c_str());
        }
    }
    return 0;
}

}  // namespace kova::player
