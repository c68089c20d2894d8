// kova-vlc: starts VLC the way the experiment needs it: its text control port on 127.0.0.1:4000 for
// the matrix editor, the "kova" plugin applying the live weights (its decoder, the exact route, for
// MPEG-1/2 clips, its filter after the decoder for any other), full screen on the chosen monitor,
// and every frame kept (no hardware decoding, no skipped or late-dropped frames, no deinterlacing
// unless asked). Nothing is drawn on the subject's picture. Before VLC starts, the clips are checked
// and the display report for the matrix editor is made with the outcome (VLC, the same process after
// the exec, takes it over).
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ClipProbe.h"
#include "core/cli/CommandLine.h"
#include "core/cli/ScreenChoice.h"
#include "core/experiment/ClipCheck.h"
#include "core/experiment/StudyFile.h"
#include "core/publish/SharedSection.h"
#include "decoder/DisplayReporter.h"
#include "media/MonitorList.h"

namespace {

// Prefix of the messages printed here; the display report is given the same name as a separate
// literal.
const char* const kProgram = "kova-vlc";

// The defaults, the accepted values and VLC's option list are written out by hand here, so a
// change in Options, parseOptions() or vlcCommand() has to be made in this text too.
const char* const kUsage =
    "Usage: kova-vlc [OPTION]... [-- VLC OPTIONS AND FILES...]\n"
    "  or:  kova-vlc [--study FILE] --check\n"
    "  or:  kova-vlc --help | --version\n"
    "Starts VLC for an experiment run: its text control port on 127.0.0.1:4000 (the matrix editor's\n"
    "player port), the kova plugin applying the weights published at each moment, full screen, and\n"
    "every frame kept. Start it in the folder that holds C:/video/.\n"
    "MPEG-1/2 clips (the experiment's VOB files) take the exact route: the kova decoder weights every\n"
    "dequantized coefficient of each block by its own coding type (intra weights for intra-coded\n"
    "blocks, inter weights for the others) before the inverse transform, with the weights published\n"
    "as the picture is decoded: the same pictures as kova-player's. Clips of any other codec go\n"
    "through the kova video filter, which transforms each decoded picture's 8 x 8 blocks again with\n"
    "one table.\n"
    "  --screen N      full screen on monitor N: 0, 1, ... in the order of 'xrandr --listmonitors',\n"
    "                  the primary first (default: the primary); X,Y (e.g. 1920,0) names the\n"
    "                  monitor holding that point of the desktop instead; the X display is the one\n"
    "                  in DISPLAY\n"
    "  --windowed      a window instead of full screen (for a rehearsal)\n"
    "  --section NAME  read the weights from the shared section NAME (default /mpeg_variables)\n"
    "  --files DIR     read config.val, intra.mat and inter.mat from DIR instead\n"
    "  --table intra|inter\n"
    "                  the filter's table for every picture (default intra): after the decoder\n"
    "                  the filter sees whole pictures, not their type\n"
    "  --route exact|pictures\n"
    "                  exact (default): the decoder for MPEG-1/2 clips, the filter for the rest;\n"
    "                  pictures: the filter for every clip\n"
    "  --deinterlace   let VLC deinterlace (its filter then runs before the kova filter)\n"
    "  --vlc PROGRAM   the VLC program to start (default vlc)\n"
    "  --dry-run       print the VLC command line instead of starting it\n"
    "  --check         check the clips below this folder and exit (status 1 when one is not usable)\n"
    "  --study FILE    check the clips of the study in FILE (kova-matrix-editor --study) instead of\n"
    "                  the built-in study's\n"
    "  --help          show this text and exit\n"
    "  --version       show the version and exit\n"
    "Options after -- (and files) are passed on to VLC. VLC runs with: -I rc --rc-host\n"
    "127.0.0.1:4000 --video-filter=kova --extraintf=kova --fullscreen --avcodec-hw=none\n"
    "--no-skip-frames --no-drop-late-frames --deinterlace=0 --no-video-title-show --no-osd, and on\n"
    "the exact route --codec=kova,any --kova-decode-ahead=2 --file-caching=100 (each picture decoded\n"
    "at most 2 frame periods before it is due, and VLC reading less far ahead, so that a step of L\n"
    "shows sooner).\n"
    "Before VLC starts, the clips of the study (--study, else the built-in study's 17, C:/video/NN.VOB)\n"
    "are checked below this folder (present, regular files, decodable, each at least its seek second\n"
    "+ the trial length long; the training clip present and decodable) and printed as a table; VLC\n"
    "starts whatever the outcome. What VLC shows,\n"
    "whether it can read the weights and the outcome of the check are reported to the matrix editor\n"
    "(in the object SECTION.display.PID.XXXXXXXXXXXXXXXX beside the section, the last part drawn at\n"
    "random), whose set-up check shows them.\n"
    "VLC refuses to run as root, and so does kova-vlc: start it as the operator's own user. When the\n"
    "editor runs as another user, start the editor with --section-group and a group of this user.\n";

// The initial values are what a run without arguments uses. parseOptions() fills in the rest,
// except the corner x, y, which placeOnMonitor() sets later.
struct Options {
    std::optional<kova::cli::ScreenChoice> screen;  // none: the primary monitor
    // Stays 0,0 for a window, where vlcCommand() does not pass it on.
    int x = 0, y = 0;                               // the corner of the monitor chosen
    bool windowed = false;
    std::string section = kova::kSectionName;
    // Empty means the weights come from the section; a folder here takes precedence over it.
    std::string files;
    std::string table = "intra";
    bool exact = true;
    bool deinterlace = false;
    std::string vlc = "vlc";
    bool dryRun = false;
    bool checkOnly = false;
    std::shared_ptr<const kova::Study> study;  // none: the built-in study
    // What parseOptions() left unread, in the order given; vlcCommand() puts it at the end.
    std::vector<std::string> passed;
};

// 0 to go on; -1 when done (help or version shown); otherwise the exit status.
int parseOptions(int argc, char** argv, Options& options) {
    // kHelp has the value of 'h', so -h and --help reach the same case. The others count up from
    // 0x100 (kVersion 256, kScreen 257, ...), above any character, so they cannot collide with a
    // short option or with the '?' and ':' that getopt_long returns for errors.
    enum { kHelp = 'h', kVersion = 0x100, kScreen, kWindowed, kSection, kFiles, kTable, kRoute, kDeinterlace, kVlc,
           kDryRun, kCheck, kStudy };
    // With a null flag pointer getopt_long returns the last column, which the switch below tests.
    // The row of zeros ends the table and must stay last.
    static const option longOptions[] = {
        {"help", no_argument, nullptr, kHelp},           {"version", no_argument, nullptr, kVersion},
        {"screen", required_argument, nullptr, kScreen}, {"windowed", no_argument, nullptr, kWindowed},
        {"section", required_argument, nullptr, kSection}, {"files", required_argument, nullptr, kFiles},
        {"table", required_argument, nullptr, kTable},   {"route", required_argument, nullptr, kRoute},
        {"deinterlace", no_argument, nullptr, kDeinterlace},
        {"vlc", required_argument, nullptr, kVlc},       {"dry-run", no_argument, nullptr, kDryRun},
        {"check", no_argument, nullptr, kCheck},         {"study", required_argument, nullptr, kStudy},
        {nullptr, 0, nullptr, 0}};
    // Silences getopt's own messages: the default case words them instead. The ':' in the option
    // string makes a missing argument come back as ':' rather than '?', so the two errors can be
    // told apart.
    opterr = 0;
    optind = 1;
    int choice;
    // "+": stop at the first file, so that what follows goes to VLC as given.
    while ((choice = getopt_long(argc, argv, "+:h", longOptions, nullptr)) != -1) {
        switch (choice) {
            case kHelp: std::fputs(kUsage, stdout); return -1;
            case kVersion: kova::cli::printVersion(kProgram); return -1;
            case kScreen:
                // An empty result means the text is neither a monitor number nor a point. Whether
                // such a monitor exists is found out later, in placeOnMonitor().
                options.screen = kova::cli::screenChoice(optarg);
                if (!options.screen)
                    return kova::cli::misuse(kProgram, std::string("--screen takes a monitor number N or X,Y, not '") +
                                                           optarg + "'");
                break;
            case kWindowed: options.windowed = true; break;
            // Clearing files makes the later of --section and --files win: "--files d --section
            // /s" reads /s, while "--section /s --files d" reads d, because a non-empty files is
            // tested first wherever the source is chosen.
            case kSection: options.section = optarg; options.files.clear(); break;
            case kFiles: options.files = optarg; break;
            case kTable:
                options.table = optarg;
                // Checked here because the word goes unchanged into VLC's --kova-table option.
                if (options.table != "intra" && options.table != "inter")
                    return kova::cli::misuse(kProgram, "--table takes intra or inter");
                break;
            case kRoute: {
                const std::string route = optarg;
                if (route != "exact" && route != "pictures")
                    return kova::cli::misuse(kProgram, "--route takes exact or pictures");
                options.exact = route == "exact";
                break;
            }
            case kDeinterlace: options.deinterlace = true; break;
            case kVlc: options.vlc = optarg; break;
            case kDryRun: options.dryRun = true; break;
            case kCheck: options.checkOnly = true; break;
            case kStudy: {
                // The study is read during parsing, so an unusable file ends the run with status 1
                // before any clip is checked or VLC started, also with --check or --dry-run.
                kova::StudyRead read = kova::readStudyFile(optarg);
                if (!read.ok()) {
                    std::fprintf(stderr, "%s: the study %s cannot be used:\n%s", kProgram, optarg,
                                 read.problemText().c_str());
                    return 1;
                }
                // Moves the study out of read, which must not be used for it afterwards. Options
                // then shares it as const.
                options.study = std::make_shared<const kova::Study>(std::move(*read.study));
                break;
            }
            // Reached for an unknown option or a missing argument.
            default: return kova::cli::misuse(kProgram, kova::cli::getoptError(choice, argv, longOptions));
        }
    }
    // getopt has already stepped over a "--", so "--windowed -- --loop a.vob" passes on --loop and
    // a.vob. Since parsing stops at the first file, "a.vob --windowed" passes on both words and
    // does not ask for a window here.
    for (int i = optind; i < argc; ++i) options.passed.emplace_back(argv[i]);
    return 0;
}

// Builds VLC's argument list, program name first. Each element becomes one argument of execvp()
// with no shell between, so paths with spaces need no quoting. Call it after placeOnMonitor(),
// which supplies the corner used for full screen.
std::vector<std::string> vlcCommand(const Options& options) {
    std::vector<std::string> command = {options.vlc,
                                        "-I",
                                        "rc",
                                        "--rc-host",
                                        "127.0.0.1:4000",
                                        "--video-filter=kova",
                                        "--extraintf=kova",
                                        "--kova-table=" + options.table,
                                        "--avcodec-hw=none",
                                        "--no-skip-frames",
                                        "--no-drop-late-frames",
                                        "--no-video-title-show",
                                        "--no-osd"};
    // --video-filter=kova above is given on both routes; the exact route puts the kova decoder
    // first in VLC's choice, and "any" lets another decoder take the codecs it declines.
    if (options.exact) {
        // A picture carries the weights read when it is decoded: VLC decodes ahead of the screen by
        // its file cache and its picture queue; both are kept short.
        for (const char* option : {"--codec=kova,any", "--kova-decode-ahead=2", "--file-caching=100"})
            command.push_back(option);
    }
    // One weight source is named, never both; reportBeforeStart() makes the same choice, so its
    // trial read is of the source that VLC is told to use.
    if (options.files.empty()) command.push_back("--kova-section=" + options.section);
    else command.push_back("--kova-files=" + options.files);
    // With --deinterlace nothing is added, which leaves the matter to VLC's own settings.
    if (!options.deinterlace) command.push_back("--deinterlace=0");
    if (!options.windowed) {
        // The corner tells VLC which monitor to fill: one placed to the right of a 1920 pixel wide
        // screen gives --video-x=1920 --video-y=0.
        command.push_back("--fullscreen");
        command.push_back("--video-x=" + std::to_string(options.x));
        command.push_back("--video-y=" + std::to_string(options.y));
    }
    // Comes after the options set above, in the user's order, so an option that applies to a file
    // keeps its place beside it.
    command.insert(command.end(), options.passed.begin(), options.passed.end());
    return command;
}

// The top-left corner of the monitor chosen, where VLC's window starts and goes full screen; false
// after saying why there is none. Without an answer from the X server a point is taken as it is,
// and the primary monitor is the one at 0,0.
bool placeOnMonitor(Options& options) {
    // A window needs no monitor, so the X server is not asked and a --screen given as well has no
    // effect.
    if (options.windowed) return true;
    std::string problem;
    const std::vector<kova::media::Monitor> monitors = kova::media::listMonitors(problem);
    // A negative number marks a choice given as X,Y. With no monitors listed, "--screen 1920,0" is
    // used as 1920,0 and no choice leaves 0,0, but "--screen 1" goes on to chosenMonitor(), since
    // a number means nothing without the list.
    if (monitors.empty() && (!options.screen || options.screen->number < 0)) {
        if (options.screen) {
            options.x = options.screen->x;
            options.y = options.screen->y;
        }
        return true;
    }
    // problem may already hold why the list is empty; the message below prints whatever it holds
    // after this call.
    const std::optional<kova::media::Monitor> chosen = kova::media::chosenMonitor(monitors, options.screen, problem);
    if (!chosen) {
        std::fprintf(stderr, "%s: --screen: %s\n", kProgram, problem.c_str());
        return false;
    }
    // Kept in options because vlcCommand() reads the corner from there.
    options.x = chosen->x;
    options.y = chosen->y;
    // Goes to stderr, so that --dry-run leaves just the command line on stdout.
    std::fprintf(stderr, "%s: full screen on %s\n", kProgram, kova::media::monitorText(*chosen).c_str());
    return true;
}

// Serves both --check and the check before a start. It prints the table and returns the findings,
// leaving it to main() to decide what a bad clip means. Clips are looked up relative to the
// current folder, which VLC inherits through the exec.
std::vector<kova::ClipFinding> checkClipsHere(const Options& options) {
    const std::vector<kova::ClipFinding> findings = kova::checkClips(
        ".", kova::vlcfilter::probeClip, options.study ? *options.study : kova::builtInStudy());
    // The folder name is for the message only; the check itself uses ".". After a failed getcwd()
    // the buffer's contents are undefined, hence the second copy.
    char folder[4096] = ".";
    if (!::getcwd(folder, sizeof folder)) std::strcpy(folder, ".");
    std::fprintf(stderr, "%s: the clips below %s:\n%s", kProgram, folder, kova::clipTable(findings).c_str());
    return findings;
}

// The report VLC takes over: the clip check's outcome, and whether the weights can be read by this
// user (said at once, before any picture flows).
std::unique_ptr<kova::DisplayReporter> reportBeforeStart(const Options& options,
                                                         const std::vector<kova::ClipFinding>& findings) {
    // With --files no section is read, so the report goes beside the default one, even if
    // --section came earlier: "--section /s --files d" uses kSectionName, not /s.
    const std::string section = options.files.empty() ? options.section : kova::kSectionName;
    std::error_code error;
    // Same program name and flag as processReporter() passes inside VLC, which is to take this
    // report over; keep the two calls alike.
    std::unique_ptr<kova::DisplayReporter> reporter = kova::DisplayReporter::create(section, "kova-vlc", true, error);
    if (!reporter) {
        // Not fatal: the caller gets null and starts VLC without a report.
        std::fprintf(stderr, "%s: cannot make the display report beside %s (%s): the matrix editor will not see what "
                             "VLC shows\n", kProgram, section.c_str(), error.message().c_str());
        return nullptr;
    }
    // Read once, so the three entries below carry the same time.
    const int64_t now = kova::monotonicMilliseconds();
    reporter->clipsChecked(kova::allClipsReady(findings), kova::clipSummary(findings), now);
    // The route MPEG-1/2 clips will take; the module says it again as each clip's pictures take one.
    reporter->routeTaken(options.exact ? "exact route" : "picture route", now);
    kova::WeightSource source = options.files.empty() ? kova::WeightSource::forSection(options.section)
                                                      : kova::WeightSource::forFiles(options.files);
    // The result is not needed here: the source keeps its state, which weightsRead() and the test
    // below look at. The poll has to come before both.
    source.poll();
    reporter->weightsRead(source, now);
    // Weights that are merely not published yet get no warning on the terminal, as the editor may
    // still publish them; the report has been given the source's state in either case.
    if (!source.status().empty() && !source.awaitingPublication())
        std::fprintf(stderr, "%s: VLC cannot apply the weights now: %s\n", kProgram, source.detail().c_str());
    return reporter;
}

}  // namespace

// The order matters: --check needs neither a monitor nor VLC, the corner must be known before the
// command is built, and the report is made last, just before the exec. On success main() does not
// return, because VLC replaces it in the same process.
int main(int argc, char** argv) {
    Options options;
    // A negative status means help or the version was shown, which counts as success; other values
    // are passed on as the exit status.
    if (const int status = parseOptions(argc, argv, options)) return status < 0 ? 0 : status;
    // Ends before the monitor lookup and the root test, so it works without a display and as root,
    // and it makes no report.
    if (options.checkOnly) return kova::allClipsReady(checkClipsHere(options)) ? 0 : 1;
    if (!placeOnMonitor(options)) return 1;
    const std::vector<std::string> command = vlcCommand(options);
    // Comes after the monitor lookup, so the printed corner is the real one, and before the root
    // test and clip check, so it leaves no report behind. A space goes before each argument but
    // the first: "vlc -I rc ...".
    if (options.dryRun) {
        for (std::size_t i = 0; i < command.size(); ++i) std::printf("%s%s", i ? " " : "", command[i].c_str());
        std::printf("\n");
        return 0;
    }
    // Tests the effective user, and does so before the report is made, so that no shared object
    // belonging to root is left.
    if (::geteuid() == 0) {
        std::fprintf(stderr,
                     "%s: not starting VLC as root: VLC refuses it (a player that opens files and streams should not "
                     "hold every right); start it as the operator's own user\n",
                     kProgram);
        return 1;
    }
    const std::vector<kova::ClipFinding> findings = checkClipsHere(options);
    // Bad clips stop the run only under --check; here the outcome goes into the report instead.
    if (!kova::allClipsReady(findings))
        std::fprintf(stderr, "%s: starting VLC all the same (a rehearsal may want to); the editor's set-up check "
                             "shows what is wrong\n", kProgram);
    std::unique_ptr<kova::DisplayReporter> reporter = reportBeforeStart(options, findings);
    // Must precede the exec, which replaces the program without running destructors or returning
    // here to finish anything.
    if (reporter) reporter->keepForExec();
    // The pointers lead into the strings of command, which must stay unchanged until the exec. The
    // cast is there because execvp() takes char* const[], though it does not write to the strings.
    // The null ends the list, and a program name without a slash is searched for in PATH.
    std::vector<char*> args;
    for (const std::string& arg : command) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    // Reached only when execvp() failed. errno is saved first, since shm_unlink() may overwrite it
    // before the message is printed.
    const int failure = errno;
    // The report was kept for a VLC that never started, so its name is removed by hand; otherwise
    // the editor could still find it.
    if (reporter) ::shm_unlink(reporter->name().c_str());
    std::fprintf(stderr, "%s: cannot start %s: %s (apt-get install vlc)\n", kProgram, args[0], std::strerror(failure));
    return 1;
}
