/*
 * Turns the command line into a PreviewOptions in three steps. The arguments are first copied and
 * rewritten so that an optional folder after --files becomes part of that option, then the shared
 * windowed parser reads them, and finally the values found are checked and copied into the
 * caller's options. An option that is not given leaves the default already in the struct, so the
 * caller passes a freshly constructed one. The int result tells main whether to go on or to exit.
 */
#include "PreviewOptions.h"

#include <filesystem>
#include <string>
#include <vector>

#include <wx/cmdline.h>

#include "core/cli/CommandLine.h"
#include "ui/window/WindowedCommandLine.h"

namespace kova::preview {

namespace {

const char* const kProgram = "kova-preview";

const char* const kNotes =
    "Shows a picture before and after the published weights are applied to its 8 x 8 DCT blocks,\n"
    "the way the decoder applies them, and follows every new publication. IMAGE is a PNG or JPEG\n"
    "picture; without one a built-in 720 x 576 test pattern is shown. What it applies is reported\n"
    "to the matrix editor (in the object SECTION.display.PID.XXXXXXXXXXXXXXXX beside the section,\n"
    "the last part drawn at random), as every display's.\n"
    "Set KOVA_PREVIEW_TIMING=1 to print, for every re-render, the render time and the time from\n"
    "seeing the change to the finished repaint.\n";

// "--files" takes its folder only when the next argument is one, so that "--files picture.png"
// still reads C:/ and shows the picture; the parser wants the value joined to the option.
std::vector<std::string> joinFilesFolder(int argc, char** argv) {
    // Works on a copy, so argv itself stays as it was; the loop starts at 1 to pass over the
    // program name.
    std::vector<std::string> arguments(argv, argv + argc);
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        if (arguments[i] != "--files") continue;
        std::error_code ignored;
        // The error_code overload reports a failed lookup as false instead of throwing, so a path
        // that does not exist counts as no folder.
        const bool folderFollows = i + 1 < arguments.size() && arguments[i + 1].rfind("--", 0) != 0 &&
                                   std::filesystem::is_directory(arguments[i + 1], ignored);
        // With an existing folder "weights", "--files weights a.png" becomes "--files=weights
        // a.png"; "--files a.png" becomes "--files= a.png", whose empty value later keeps the
        // default folder.
        arguments[i].append("=").append(folderFollows ? arguments[i + 1] : std::string());
        // The joined folder has to go, or the parser would take it for the IMAGE parameter.
        if (folderFollows) arguments.erase(arguments.begin() + static_cast<std::ptrdiff_t>(i) + 1);
    }
    return arguments;
}

}  // namespace

// Fields are filled as the checks proceed, so after a nonzero result options may be half written
// and should not be used.
int parsePreviewOptions(int argc, char** argv, PreviewOptions& options) {
    wxCmdLineParser parser;
    parser.AddLongOption("section", "shared section to read (default /mpeg_variables); opened read-only and "
                                    "never created: until it exists the window shows that it is waiting for it");
    parser.AddLongOption("files", "read config.val, intra.mat and inter.mat from the folder (default C:/) "
                                  "instead; --files alone, or followed by a folder");
    parser.AddLongSwitch("inter", "start with the inter weights (the intra weights otherwise)");
    parser.AddLongOption("zoom", "start at fit (the default), 100, 200 or 400 percent; drag or scroll to pan");
    parser.AddLongOption("demo-publish", "publish the default pattern with level L into the section "
                                         "(created when missing) and exit");
    parser.AddLongOption("level", "the level of --demo-publish (default 4)", wxCMD_LINE_VAL_DOUBLE);
    parser.AddLongSwitch("chroma", "set the chroma switch in --demo-publish");
    parser.AddParam("IMAGE", wxCMD_LINE_VAL_STRING, wxCMD_LINE_PARAM_OPTIONAL);

    std::vector<std::string> arguments = joinFilesFolder(argc, argv);
    // These pointers refer to the strings' own buffers, so arguments must stay alive and unchanged
    // until parsing is done. The closing null follows the argv convention and is not counted in
    // the size passed.
    std::vector<char*> pointers;
    for (std::string& argument : arguments) pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    const int status =
        kova::cli::parseWindowed(parser, static_cast<int>(arguments.size()), pointers.data(), kProgram,
                                 {{{"section", "NAME"}, {"files", "DIR"}, {"zoom", "Z"}, {"demo-publish", "NAME"}, {"level", "L"}},
                                  kNotes});
    // The parser's 0 means the run is already answered and is mapped to -1, because 0 from this
    // function means go on; a negative status falls through to the values below.
    if (status == 0) return -1;
    if (status > 0) return status;

    wxString value;
    if (parser.Found("section", &value)) options.section = value.utf8_string();
    if (parser.Found("files", &value)) {
        options.readFiles = true;
        if (!value.empty()) options.filesFolder = value.utf8_string();
    }
    options.showInter = parser.FoundSwitch("inter") == wxCMD_SWITCH_ON;
    if (parser.Found("zoom", &value)) {
        // Only the three listed texts reach stoi, so it cannot throw; "200" gives 200 / 100 = 2,
        // the scale factor.
        if (value == "fit") options.zoom = 0;
        else if (value == "100" || value == "200" || value == "400") options.zoom = std::stoi(value.utf8_string()) / 100;
        else return kova::cli::misuse(kProgram, "not a zoom (fit, 100, 200 or 400): '" + value.utf8_string() + "'");
    }
    if (parser.Found("demo-publish", &value)) {
        options.demoPublish = true;
        options.demoSection = value.utf8_string();
    }
    // Found writes demoLevel only when the option is present, so the default level survives
    // otherwise.
    const bool levelGiven = parser.Found("level", &options.demoLevel);
    options.demoChroma = parser.FoundSwitch("chroma") == wxCMD_SWITCH_ON;
    // When both options are given without --demo-publish, the message names --level.
    if ((levelGiven || options.demoChroma) && !options.demoPublish)
        return kova::cli::misuse(kProgram, std::string("only with --demo-publish: ") + (levelGiven ? "--level" : "--chroma"));
    if (parser.GetParamCount() > 0) options.imagePath = parser.GetParam(0).utf8_string();
    // POSIX section names start with a slash; accept the bare name as well.
    for (std::string* name : {&options.section, &options.demoSection})
        if (!name->empty() && name->front() != '/') *name = std::string("/").append(*name);
    return 0;
}

}  // namespace kova::preview
