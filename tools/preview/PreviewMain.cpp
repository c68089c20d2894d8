// kova-preview: shows a picture before and after the published weights are applied to its 8 x 8
// DCT blocks, the way the decoder applies them, and follows the editor's publications live.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include <wx/app.h>
#include <wx/image.h>

#include "DemoPublish.h"
#include "PreviewFrame.h"
#include "PreviewOptions.h"
#include "TestPattern.h"
#include "ui/window/ProgramEnd.h"
#include "ui/window/RunApp.h"

namespace kova::preview {

class PreviewApp : public wxApp {
public:
    explicit PreviewApp(PreviewOptions options) : options_(std::move(options)) {}

    // The command line is parsed before the toolkit starts; the base class's parser would reject it.
    bool OnInit() override {
        wxInitAllImageHandlers();
        wxImage picture;
        wxString name = "built-in test pattern";
        if (options_.imagePath.empty()) {
            picture = makeTestPattern();
        } else if (wxString reason; loadPicture(wxString(options_.imagePath.c_str(), wxConvFile), picture, reason)) {
            name = wxString(options_.imagePath.c_str(), wxConvFile);
        } else {
            std::fprintf(stderr, "kova-preview: cannot read the picture %s: %s\n", options_.imagePath.c_str(),
                         static_cast<const char*>(reason.utf8_str()));
            return false;
        }
        // A stop signal closes the window as its close box does, so that its display report goes with
        // it. Before the frame, which makes the report.
        kova::closeOnSignals(nullptr);
        (new PreviewFrame(options_, picture, name))->Show();
        return true;
    }

private:
    PreviewOptions options_;
};

}  // namespace kova::preview

int main(int argc, char** argv) {
    kova::preview::PreviewOptions options;
    if (const int status = kova::preview::parsePreviewOptions(argc, argv, options)) return status < 0 ? 0 : status;
    if (options.demoPublish) return kova::preview::demoPublish(options);

    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (!(display && *display) && !(wayland && *wayland)) {
        std::fputs("kova-preview: no display (DISPLAY is not set); run it on a desktop or under xvfb-run -a\n", stderr);
        return 1;
    }
    const std::optional<int> status = kova::runApp(new kova::preview::PreviewApp(options), argc, argv);
    if (!status) {
        std::fprintf(stderr, "kova-preview: cannot open the display %s\n", display ? display : wayland);
        return 1;
    }
    // Ended by a stop signal: by that signal, as without a handler.
    return kova::finishProgram(*status);
}
