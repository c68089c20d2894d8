/*
 * Turns the command line of the player into a filled PlayerOptions, or into a reason to end at
 * once. The caller passes in an object that already holds the defaults; the parser walks argv with
 * getopt_long, overwrites the fields whose options appear, and stops at the first value it
 * refuses. Rules that tie options together are settled after the walk, so they hold in whatever
 * order the words were typed. The scan works through getopt's global variables optind and optarg
 * and may reorder argv, so it must not run in two threads at once.
 */
#include "PlayerOptions.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/cli/CommandLine.h"
#include "core/experiment/StudyFile.h"

namespace kova::player {

// The defaults quoted here (port 4000, /mpeg_variables, C:/, fit, exact, by-picture) are set by
// the initialisers of PlayerOptions, not by this text, so a change to either has to be made in
// both.
const char* const kUsage =
    "Usage: kova-player [OPTION]...\n"
    "  or:  kova-player --headless [--log FILE] [--png DIR] [--dump DIR] [--raw DIR] [OPTION]...\n"
    "  or:  kova-player --help | --version\n"
    "Stands in for the decoder and the video player together: listens on 127.0.0.1 for the player's\n"
    "text commands (stop, add PATH, pause, seek SECONDS, play, status, get_time, check, help), decodes\n"
    "the clip it is given and applies the published weights to every 8 x 8 block of each frame: in the\n"
    "decoder, to each block's coefficients by its coding type (MPEG-1/2 clips), or to the decoded\n"
    "picture (other clips, and with --route pictures).\n"
    "  --port N        listen on port N (default 4000; 0 picks a free port, printed at start)\n"
    "  --section NAME  read the weights from the shared section NAME (default /mpeg_variables)\n"
    "  --files [DIR]   read config.val, intra.mat and inter.mat from DIR instead (default C:/)\n"
    "  --loop          start a clip again at its end (default: stop there, as the player does)\n"
    "  --study FILE    check the clips of the study in FILE (kova-matrix-editor --study) instead of\n"
    "                  the built-in study's\n"
    "  --zoom fit|100  show the picture fitted to the window at its display aspect ratio\n"
    "                  (default), or its stored pixels at 1:1\n"
    "  --fullscreen    start in the subject's view: the picture alone, centred on black, full\n"
    "                  screen, without menu, status line, outline or pointer; F11 switches\n"
    "                  between the views, Esc leaves it, O shows or hides the overlays\n"
    "  --screen N      the monitor of the subject's view: N is 0, 1, ... in the order of\n"
    "                  'xrandr --listmonitors', the primary first (default: the primary); X,Y\n"
    "                  (e.g. 1920,0) names the monitor holding that point of the desktop instead\n"
    "  --timing-log FILE  one line per frame shown: clip, frame number, intended time, time\n"
    "                  handed to the screen, enhancement time (ms on CLOCK_MONOTONIC), drops so far,\n"
    "                  route, the publication it carries and when its weights were read\n"
    "  --route exact|pictures\n"
    "                  exact (the default): an MPEG-1/2 clip's decoder weights each block's\n"
    "                  dequantized coefficients before its inverse transform, the intra weights for\n"
    "                  intra-coded blocks and the inter weights for the others, the weights read as\n"
    "                  each picture is decoded; pictures: every\n"
    "                  decoded frame's 8 x 8 blocks are transformed again with one table per frame\n"
    "                  (always so for clips of other codecs)\n"
    "  --tables intra|inter|by-picture\n"
    "                  on the picture route, the weights table each frame gets: intra for intra\n"
    "                  pictures and inter for the others (by-picture, the default), or one for\n"
    "                  all, as the VLC filter does; intra or inter imply --route pictures\n"
    "  --headless      no window: one line per frame shown on standard output or --log FILE\n"
    "  --png DIR       headless: also write each frame shown as DIR/<clip frame number>.png\n"
    "  --dump DIR      headless: also write each frame's 4:2:0 planes as DIR/<clip frame number>.yuv;\n"
    "                  every frame is then shown, however late, none dropped\n"
    "  --raw DIR       write the bytes received on connection N to DIR/connection-N.raw\n"
    "Paths in \"add\" are taken below the working directory, so C:/video/10.VOB is the file\n"
    "video/10.VOB in the folder named C: there. A FIFO or a device is refused at once. The end of a\n"
    "clip, and a seek past it, are said on stderr, to the clients and in the status line (\"stopped\n"
    "at end\").\n"
    "At start, and on the command \"check\", the clips of the study (--study FILE, else the 17 of the\n"
    "built-in study) are checked below the working folder (present, regular files, decodable, each at\n"
    "least its seek second + the trial length long):\n"
    "a table on stderr (the answer to \"check\"). What the player shows, and the outcome of the\n"
    "check, are reported to the matrix editor in the object SECTION.display.PID.XXXXXXXXXXXXXXXX\n"
    "next to the section (the last part drawn at random); when it cannot be made, the answers to\n"
    "\"check\" and \"status\" say why.\n";

// Fields are written as their options are met, so after any result but 0 the object may be half
// filled: "--port 5000 --zoom 50" has already stored port 5000 when the zoom is refused. When a
// plain value option is given twice, the later one wins.
int parsePlayerOptions(int argc, char** argv, PlayerOptions& options) {
    const char* const program = "kova-player";
    // 'h' serves both -h and --help, because getopt_long returns the letter itself for a short
    // option. The rest start at 1000, above any character code, so none can be mistaken for a
    // short option or for the '?' and ':' that report errors.
    enum { kHelp = 'h', kVersion = 1000, kPort, kSection, kFiles, kHeadless, kLog, kPng, kDump, kRaw, kLoop, kZoom,
           kFullscreen, kScreen, kTimingLog, kTables, kRoute, kStudy };
    // The null third field makes getopt_long return the fourth as its result. The all-zero entry
    // ends the table and must stay last; a new option needs an entry here, an enumerator above and
    // a case below.
    static const option longOptions[] = {
        {"help", no_argument, nullptr, kHelp},          {"version", no_argument, nullptr, kVersion},
        {"port", required_argument, nullptr, kPort},    {"section", required_argument, nullptr, kSection},
        {"files", optional_argument, nullptr, kFiles},  {"headless", no_argument, nullptr, kHeadless},
        {"log", required_argument, nullptr, kLog},      {"png", required_argument, nullptr, kPng},
        {"dump", required_argument, nullptr, kDump},    {"raw", required_argument, nullptr, kRaw},
        {"loop", no_argument, nullptr, kLoop},          {"zoom", required_argument, nullptr, kZoom},
        {"fullscreen", no_argument, nullptr, kFullscreen}, {"screen", required_argument, nullptr, kScreen},
        {"timing-log", required_argument, nullptr, kTimingLog},
        {"tables", required_argument, nullptr, kTables},
        {"route", required_argument, nullptr, kRoute},
        {"study", required_argument, nullptr, kStudy},
        {nullptr, 0, nullptr, 0}};
    // getopt keeps its position in this global; setting it to 1 starts the walk at the first word
    // after the program name.
    optind = 1;
    int choice;
    // The leading colon keeps getopt from printing messages of its own and makes a missing
    // argument come back as ':' instead of '?'.
    while ((choice = getopt_long(argc, argv, ":h", longOptions, nullptr)) != -1) {
        switch (choice) {
            // Acts as soon as it is reached, so order matters: "--help --port x" prints the help,
            // while "--port x --help" ends on the bad port.
            case kHelp: std::fputs(kUsage, stdout); return -1;
            case kVersion: cli::printVersion(program); return -1;
            case kPort: {
                // 0 is inside the range because it asks for a free port; 65535 is the largest a
                // TCP port number can be.
                const std::optional<long> value = cli::integerIn(optarg, 0, 65535);
                if (!value) return cli::misuse(program, std::string("bad port '") + optarg + "'");
                options.port = static_cast<int>(*value);
                break;
            }
            // This and --files undo each other, so the later one decides: "--files D --section /a"
            // reads the section, the reverse order reads the files.
            case kSection: options.section = optarg; options.readFiles = false; break;
            case kFiles:
                // For an optional argument getopt_long sets optarg only in the "=" form. A
                // separate word is therefore taken by hand, and optind moved past it, or it would
                // be refused below as unexpected. "--files --loop" leaves the folder as it was; a
                // folder whose name begins with '-' needs the "=" form.
                options.readFiles = true;
                // "--files DIR" as well as "--files=DIR": the folder is optional.
                if (optarg) options.filesFolder = optarg;
                else if (optind < argc && argv[optind][0] != '-') options.filesFolder = argv[optind++];
                break;
            // Only recorded: the log and folder options do not look at it, so "--png out
            // --headless" and the reverse give the same result.
            case kHeadless: options.headless = true; break;
            case kLog: options.frameLog = optarg; break;
            case kPng: options.pngFolder = optarg; break;
            case kDump: options.dumpFolder = optarg; break;
            case kRaw: options.rawFolder = optarg; break;
            case kLoop: options.loop = true; break;
            case kZoom: {
                // A string_view makes the comparisons below compare text; on the bare char pointer
                // they would compare addresses.
                const std::string_view zoom = optarg;
                if (zoom != "fit" && zoom != "100") return cli::misuse(program, "--zoom takes fit or 100");
                options.fitToWindow = zoom == "fit";
                break;
            }
            case kFullscreen: options.fullscreen = true; break;
            case kScreen: {
                options.screen = cli::screenChoice(optarg);
                // An empty choice means the primary monitor to the window code, so a refused value
                // has to end here or it would pass for that default.
                if (!options.screen)
                    return cli::misuse(program, std::string("--screen takes a monitor number N or X,Y, not '") + optarg +
                                                    "'");
                break;
            }
            case kTimingLog: options.timingLog = optarg; break;
            case kTables: {
                const std::string_view tables = optarg;
                if (tables == "intra") options.tables = TableChoice::intra;
                else if (tables == "inter") options.tables = TableChoice::inter;
                else if (tables == "by-picture") options.tables = TableChoice::byPicture;
                else return cli::misuse(program, "--tables takes intra, inter or by-picture");
                break;
            }
            // "--route exact" does not outlast "--tables intra" or "--tables inter", whichever
            // comes first: the check after the loop sets the picture route.
            case kRoute: {
                const std::string_view route = optarg;
                if (route == "exact") options.route = Route::exact;
                else if (route == "pictures") options.route = Route::pictures;
                else return cli::misuse(program, "--route takes exact or pictures");
                break;
            }
            case kStudy: {
                // Read during parsing, so an unusable study ends the program before anything is
                // started with it.
                StudyRead read = readStudyFile(optarg);
                if (!read.ok()) {
                    std::fprintf(stderr, "%s: the study %s cannot be used:\n%s", program, optarg, read.problemText().c_str());
                    return 1;
                }
                // The study is dereferenced only after ok(). Held by a shared pointer to const, it
                // is shared by copies of the options rather than duplicated.
                options.study = std::make_shared<const Study>(std::move(*read.study));
                break;
            }
            // Reached for '?' (an unknown or ambiguous option, or an argument where none is taken)
            // and for ':'.
            default: return cli::misuse(program, cli::getoptError(choice, argv, longOptions));
        }
    }
    // Once the loop ends, optind is the index of the first word that is no option. None is
    // accepted: "--loop clip.VOB" leaves it at 2, below an argc of 3, and is refused.
    if (optind < argc) return cli::misuse(program, std::string("unexpected argument '") + argv[optind] + "'");
    // One table for every frame is the picture method's: a decoder weights by block.
    if (options.tables != TableChoice::byPicture) options.route = Route::pictures;
    return 0;
}

}  // namespace kova::player
