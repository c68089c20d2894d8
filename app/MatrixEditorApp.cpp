// The program: reads the command line, makes sure a display exists, then starts the application
// object, whose start-up prepares the shared section and the state and opens the control window.
#include <grp.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <wx/app.h>
#include <wx/cmdline.h>

#include "core/cli/CommandLine.h"
#include "app/StudyDryRun.h"
#include "core/experiment/StudyFile.h"
#include "core/startup/Startup.h"
#include "ui/window/ControlFrame.h"
#include "ui/window/ProgramEnd.h"
#include "ui/window/WindowedCommandLine.h"

namespace {

kova::StartupOptions startupOptions;
std::string dataDir;  // empty: the working directory
// The study of experiment mode: --study's, checked before anything else happens, or the built-in one.
std::shared_ptr<const kova::Study> applicationStudy;

// The one enhancement record of the process; every window works on it.
kova::EnhancementState applicationState;
// What the process publishes into and logs to: the section, the block and the run log.
kova::PublicationOutputs applicationOutputs;

const char* const kProgramName = "kova-matrix-editor";

const char* const kNotes =
    "The editor and the display (kova-vlc, kova-player, kova-preview) run as the same user: the\n"
    "section is that user's alone. For a display that runs as another user, start the editor with\n"
    "--section-group GROUP, GROUP a group that the display's user is in (and, unless the editor\n"
    "runs as root, this user too).\n"
    "SIGTERM, SIGINT and SIGHUP close the program as its close box does, without its question; the\n"
    "process then ends by that signal. Results records that could not be written are saved first in a\n"
    "rescue file (RESULTS.rescue in the results folder, else home, the state folder or /tmp; in a\n"
    "folder others may write to, RESULTS.rescue-XXXXXX), its path on standard error; so are the run\n"
    "record's lines (RESULTS.run.rescue), and so they are when the display is lost.\n"
    "A study file (--study, --check-study, --write-study; see the researchers' guide) names the clips,\n"
    "the trials, the step sizes, the sequences and the analysis rule; without one the built-in study\n"
    "runs. A study with a fault is refused before the window opens, each problem named with the file,\n"
    "line and field.\n"
    "Exit status: 0, or 1 without a display or data folder, for a study file that cannot be used or\n"
    "written, or when the display is lost, 2 on misuse, 3 when results records were lost (saved\n"
    "nowhere, or the operator chose to quit without them).\n";

// The study of FILE, or its problems on standard error.
std::shared_ptr<const kova::Study> readStudy(const std::string& path) {
    kova::StudyRead read = kova::readStudyFile(path);
    if (!read.ok()) {
        std::fprintf(stderr, "%s: the study %s cannot be used:\n%s", kProgramName, path.c_str(),
                     read.problemText().c_str());
        return nullptr;
    }
    return std::make_shared<const kova::Study>(std::move(*read.study));
}

// One line on what a study holds.
std::string studySummary(const kova::Study& study) {
    return "study \"" + study.name + "\" version " + study.version + ": " + std::to_string(study.clips.size()) +
           " clips, " + std::to_string(study.sequences.size()) + " sequences of " +
           std::to_string(kova::trialsPerRun(study)) + " trials, " + std::to_string(study.trialSeconds) + " s trials";
}

int writeStudy(const std::string& path, const kova::Study& study) {
    const std::string text = kova::studyText(study);
    std::FILE* file = path == "-" ? stdout : std::fopen(path.c_str(), "w");
    bool written = file && std::fwrite(text.data(), 1, text.size(), file) == text.size();
    if (file && file != stdout) written = std::fclose(file) == 0 && written;
    else if (file) written = std::fflush(file) == 0 && written;
    if (!written) {
        std::fprintf(stderr, "%s: cannot write the study to %s: %s\n", kProgramName, path.c_str(), std::strerror(errno));
        return 1;
    }
    return 0;
}

// Returns -1 to go on, or the exit status when the program is done.
int parseCommandLine(int argc, char** argv) {
    wxCmdLineParser parser;
    parser.AddLongSwitch("experiment", "start as the operator's station of the perception experiment");
    parser.AddLongOption("section", wxString::Format("name of the shared section the weights go to (default %s)",
                                                     kova::kSectionName));
    parser.AddLongOption("data-dir", "folder of the \"C:/\" files, run logs and results files, created if "
                                     "missing (default: the working directory); a leading ~/ is the home folder");
    parser.AddLongOption("section-group", "let the members of GROUP read the section too (mode 0640), for a display "
                                          "that runs as another user (default: this user alone, mode 0600)");
    parser.AddLongOption("study", "run experiment mode with the study in FILE (default: the built-in study)");
    parser.AddLongOption("check-study", "check the study in FILE, say what it holds or what is wrong, and exit");
    parser.AddLongSwitch("dry-run", "play every sequence of the study (--study's, else the built-in one) against the "
                                    "player on port 4000 (kova-player-sim) with simulated steps, without waiting on "
                                    "the trial clock; print what each trial sends and records, and exit");
    parser.AddLongOption("write-study", "write the study (--study's, else the built-in one) to FILE (- for standard "
                                        "output) and exit");
    const int status = kova::cli::parseWindowed(parser, argc, argv, kProgramName,
                                                {{{"section", "NAME"}, {"data-dir", "DIR"}, {"section-group", "GROUP"},
                                                  {"study", "FILE"}, {"check-study", "FILE"}, {"write-study", "FILE"}},
                                                 kNotes});
    if (status >= 0) return status;
    wxString studyPath;
    if (parser.Found("check-study", &studyPath)) {
        if (studyPath.empty()) return kova::cli::misuse(kProgramName, "option '--check-study' needs a file");
        const auto study = readStudy(studyPath.utf8_string());
        if (!study) return 1;
        std::printf("%s: %s\n", studyPath.utf8_str().data(), studySummary(*study).c_str());
        return 0;
    }
    if (parser.Found("study", &studyPath)) {
        if (studyPath.empty()) return kova::cli::misuse(kProgramName, "option '--study' needs a file");
        applicationStudy = readStudy(studyPath.utf8_string());
        if (!applicationStudy) return 1;
    }
    if (parser.Found("write-study", &studyPath)) {
        if (studyPath.empty()) return kova::cli::misuse(kProgramName, "option '--write-study' needs a file");
        return writeStudy(studyPath.utf8_string(), applicationStudy ? *applicationStudy : kova::builtInStudy());
    }
    if (parser.FoundSwitch("dry-run") == wxCMD_SWITCH_ON)
        return kova::dryRunStudy(applicationStudy ? *applicationStudy : kova::builtInStudy(), stdout);
    startupOptions.experimentMode = parser.FoundSwitch("experiment") == wxCMD_SWITCH_ON;
    wxString value;
    if (parser.Found("section", &value)) {
        if (value.empty()) return kova::cli::misuse(kProgramName, "option '--section' needs a name");
        startupOptions.sectionName = value.utf8_string();
    }
    if (parser.Found("section-group", &value)) {
        const group* entry = value.empty() ? nullptr : ::getgrnam(value.utf8_str());
        if (!entry) return kova::cli::misuse(kProgramName, "no group '" + value.utf8_string() + "' on this machine");
        startupOptions.sectionSharing.group = entry->gr_gid;
    }
    if (parser.Found("data-dir", &value)) {
        if (value.empty()) return kova::cli::misuse(kProgramName, "option '--data-dir' needs a folder");
        dataDir = value.utf8_string();
    }
    return -1;
}

// Creates the data folder when missing and makes it the working directory, so that everything the
// program writes by a relative name lands there. A menu entry cannot expand ~ itself.
bool enterDataFolder(std::string folder) {
    const char* home = std::getenv("HOME");
    if ((folder == "~" || folder.rfind("~/", 0) == 0) && home && *home) folder.replace(0, 1, home);
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (!error && chdir(folder.c_str()) != 0) error.assign(errno, std::generic_category());
    if (error) {
        std::fprintf(stderr, "%s: cannot use the data folder %s: %s\n", kProgramName, folder.c_str(),
                     error.message().c_str());
        return false;
    }
    return true;
}

// Milliseconds since this process was started by the system (not since main()), so that the
// loading of the libraries counts too.
long millisecondsSinceProcessStart() {
    std::ifstream statFile("/proc/self/stat");
    std::string stat((std::istreambuf_iterator<char>(statFile)), std::istreambuf_iterator<char>());
    const std::size_t afterName = stat.rfind(')');
    if (afterName == std::string::npos) return -1;
    // Field 22, the start time in clock ticks after boot; fields counted from the state (field 3).
    const char* field = stat.c_str() + afterName + 2;
    for (int n = 3; n < 22 && field; ++n) {
        field = std::strchr(field, ' ');
        if (field) ++field;
    }
    if (!field) return -1;
    const double startSeconds = std::strtod(field, nullptr) / static_cast<double>(sysconf(_SC_CLK_TCK));
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return static_cast<long>((static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9 - startSeconds) * 1000.0);
}

// For start-up measurements: when the window's first paint begins, and when the toolkit is idle
// again, its children drawn too and the whole window on the screen; then it closes.
void exitAfterFirstPaint(kova::ControlFrame* frame) {
    frame->Bind(wxEVT_PAINT, [frame](wxPaintEvent& event) {
        event.Skip();
        static bool reported = false;
        if (reported) return;
        reported = true;
        const long firstPaint = millisecondsSinceProcessStart();
        frame->CallAfter([frame, firstPaint] {
            std::printf("first paint after %ld ms\nwindow shown after %ld ms\n", firstPaint,
                        millisecondsSinceProcessStart());
            std::fflush(stdout);
            frame->Close(true);
        });
    });
}

}  // namespace

// Said before the window closes on a signal (see ProgramEnd.h): on standard error, and in the
// experiment's run record as the way the run ended. The run log holds only its listed lines.
void announceClosingSignal(int signal) {
    const std::string name = std::string("SIG") + sigabbrev_np(signal);
    std::fprintf(stderr, "%s: closing: received %s\n", kProgramName, name.c_str());
    if (auto* frame = dynamic_cast<kova::ControlFrame*>(wxTheApp->GetTopWindow()))
        frame->noteRunEndCause("signal " + name);
}

// The display is gone (ProgramEnd.h): the run ends without the window, its records saved.
void endRunWithoutDisplay() {
    if (auto* frame = dynamic_cast<kova::ControlFrame*>(wxTheApp->GetTopWindow())) frame->endWithoutDisplay();
}

class MatrixEditorApp : public wxApp {
public:
    bool OnInit() override;
};

bool MatrixEditorApp::OnInit() {
    // GTK has set the locale from the environment; numbers in the block and in the files keep
    // their decimal point whatever the user's language.
    std::setlocale(LC_NUMERIC, "C");
    kova::startUp(applicationState, applicationOutputs, startupOptions);

    auto* frame = new kova::ControlFrame(applicationState, applicationOutputs);
    frame->experimentValues().study = applicationStudy;
    if (std::getenv("KOVA_EXIT_AFTER_SHOW")) exitAfterFirstPaint(frame);
    frame->openAtStartup();
    SetTopWindow(frame);
    kova::closeOnSignals(announceClosingSignal);
    kova::endOnDisplayLoss(endRunWithoutDisplay);
    return true;
}

wxIMPLEMENT_APP_NO_MAIN(MatrixEditorApp);

int main(int argc, char** argv) {
    const int status = parseCommandLine(argc, argv);
    if (status >= 0) return status;
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((!display || !*display) && (!wayland || !*wayland)) {
        std::fprintf(stderr,
                     "%s: needs a graphical display (DISPLAY is not set).\n"
                     "Start it from a desktop session, or without a screen with: xvfb-run -a %s\n",
                     kProgramName, kProgramName);
        return 1;
    }
    if (!dataDir.empty() && !enterDataFolder(dataDir)) return 1;
    // The window draws nothing with OpenGL, but GTK would load the whole GL driver stack at start-up
    // only to choose visuals: half the start-up memory. A value the user set is kept.
    setenv("GDK_GL", "disable", 0);
    // Every option has been taken here; the toolkit sees only the program name.
    int toolkitArgc = 1;
    char* toolkitArgv[] = {argv[0], nullptr};
    return kova::finishProgram(wxEntry(toolkitArgc, toolkitArgv));
}
