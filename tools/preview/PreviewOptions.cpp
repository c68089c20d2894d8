#include "PreviewOptions.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace kova::preview {

const char* const kUsage =
    "Usage: kova-preview [--section NAME] [--files [DIR]] [--inter] [--zoom Z] [IMAGE]\n"
    "       kova-preview --demo-publish NAME [--level L] [--chroma]\n"
    "Shows a picture before and after the published weights are applied to its 8 x 8 DCT blocks,\n"
    "the way the decoder applies them, and follows every new publication.\n"
    "  --section NAME  shared section to read (default /mpeg_variables); opened read-only and never\n"
    "                  created: until it exists the window shows that it is waiting for it\n"
    "  --files [DIR]   read config.val, intra.mat and inter.mat from DIR (default C:/) instead\n"
    "  --inter         start with the inter weights (the intra weights otherwise)\n"
    "  --zoom Z        start at fit (the default), 100, 200 or 400 percent; drag or scroll to pan\n"
    "  IMAGE           a PNG or JPEG picture; without one a built-in 720 x 576 test pattern\n"
    "  --demo-publish NAME  publish the default pattern with level L (default 4) into section\n"
    "                  NAME (created when missing) and exit; --chroma sets the chroma switch\n"
    "  --help          show this text\n"
    "Set KOVA_PREVIEW_TIMING=1 to print, for every re-render, the render time and the time from\n"
    "seeing the change to the finished repaint.\n";

namespace {

bool isOption(const char* arg) { return arg[0] == '-' && arg[1] == '-'; }

int fail(const char* what, const char* arg) {
    std::fprintf(stderr, "kova-preview: %s '%s'\n%s", what, arg, kUsage);
    return 2;
}

}  // namespace

int parsePreviewOptions(int argc, char** argv, PreviewOptions& options) {
    bool levelGiven = false, chromaGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc && !isOption(argv[i + 1]);
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return -1;
        } else if (arg == "--section" && hasValue) {
            options.section = argv[++i];
        } else if (arg == "--files") {
            options.readFiles = true;
            // The folder is optional: a following argument is taken for it only when it is a folder,
            // so that "--files picture.png" still reads C:/ and shows the picture.
            std::error_code ignored;
            if (hasValue && std::filesystem::is_directory(argv[i + 1], ignored)) options.filesFolder = argv[++i];
        } else if (arg == "--inter") {
            options.showInter = true;
        } else if (arg == "--zoom" && hasValue) {
            const std::string zoom = argv[++i];
            if (zoom == "fit") options.zoom = 0;
            else if (zoom == "100" || zoom == "200" || zoom == "400") options.zoom = std::stoi(zoom) / 100;
            else return fail("not a zoom (fit, 100, 200 or 400):", argv[i]);
        } else if (arg == "--demo-publish" && hasValue) {
            options.demoPublish = true;
            options.demoSection = argv[++i];
        } else if (arg == "--level" && i + 1 < argc) {
            char* end = nullptr;
            options.demoLevel = std::strtod(argv[++i], &end);
            if (end == argv[i] || *end != '\0') return fail("not a number:", argv[i]);
            levelGiven = true;
        } else if (arg == "--chroma") {
            options.demoChroma = true;
            chromaGiven = true;
        } else if (!isOption(argv[i]) && options.imagePath.empty()) {
            options.imagePath = arg;
        } else {
            return fail("unexpected argument", argv[i]);
        }
    }
    if ((levelGiven || chromaGiven) && !options.demoPublish) return fail("only with --demo-publish:", levelGiven ? "--level" : "--chroma");
    // POSIX section names start with a slash; accept the bare name as well.
    for (std::string* name : {&options.section, &options.demoSection})
        if (!name->empty() && name->front() != '/') name->insert(0, "/");
    return 0;
}

}  // namespace kova::preview
