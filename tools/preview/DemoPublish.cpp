/*
 * Runs the normal start-up against a chosen section, sets the requested level and chroma in the
 * resulting state, and publishes it once.
 */
#include "DemoPublish.h"

#include <chrono>
#include <cstdio>

#include "core/publish/Publisher.h"
#include "core/startup/Startup.h"

namespace kova::preview {

int demoPublish(const PreviewOptions& options) {
    EnhancementState state;
    PublicationOutputs outputs;
    StartupOptions startup;
    startup.sectionName = options.demoSection;
    startup.makeDriveFolder = false;  // publishes into the section only
    startUp(state, outputs, startup);  // prints its own message when the section fails
    // Set after startUp, which is handed the same state, so that its starting values do not
    // replace these.
    state.levelL = options.demoLevel;
    state.enhanceChroma = options.demoChroma;
    if (!outputs.sectionHandle) {
        std::fprintf(stderr, "kova-preview: cannot publish into %s\n", options.demoSection.c_str());
        return 1;
    }
    if (const std::error_code error = publishWeights(state, outputs)) {
        std::fprintf(stderr, "kova-preview: cannot publish into %s: %s\n", options.demoSection.c_str(),
                     error.message().c_str());
        return 1;
    }
    // Taken right after the write, in seconds on the system clock, so it can be compared with the
    // painted_at time the preview prints.
    const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    std::printf("published level %g%s into %s at %.6f\n", options.demoLevel, options.demoChroma ? " with chroma" : "",
                options.demoSection.c_str(), now);
    return 0;
}

}  // namespace kova::preview
