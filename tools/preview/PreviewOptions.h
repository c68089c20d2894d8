// Command line of kova-preview. Parsed before the toolkit starts, so that --help and the demo
// publication work without a display.
#pragma once

#include <string>

namespace kova::preview {

struct PreviewOptions {
    std::string section = "/mpeg_variables";  // read unless readFiles
    bool readFiles = false;
    std::string filesFolder = "C:/";
    bool showInter = false;
    int zoom = 0;  // 0 fit, else 1, 2 or 4
    std::string imagePath;  // empty: the built-in test pattern
    // --demo-publish: write one publication into demoSection and exit.
    bool demoPublish = false;
    std::string demoSection;
    double demoLevel = 4.0;
    bool demoChroma = false;
};

// 0 to go on; -1 when --help or --version was answered (exit 0); otherwise the exit status after a
// message.
int parsePreviewOptions(int argc, char** argv, PreviewOptions& options);

}  // namespace kova::preview
