#include "DemoPublish.h"

#include <chrono>
#include <cstdio>

#include "core/state/DefaultPattern.h"
#include "core/state/EnhancementState.h"
#include "core/publish/Publisher.h"
#include "core/publish/SharedSection.h"

namespace kova::preview {

int demoPublish(const PreviewOptions& options) {
    EnhancementState state;
    setStartupDefaults(state);
    state.editTarget = kInter;
    applyDefaultPattern(state);
    state.editTarget = kIntra;
    applyDefaultPattern(state);
    state.levelL = options.demoLevel;
    state.enhanceChroma = options.demoChroma;
    openSectionAtStartup(state, options.demoSection);  // prints its own message on failure
    if (!state.sectionHandle) {
        std::fprintf(stderr, "kova-preview: cannot publish into %s\n", options.demoSection.c_str());
        return 1;
    }
    publishWeights(state);
    const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    std::printf("published level %g%s into %s at %.6f\n", options.demoLevel, options.demoChroma ? " with chroma" : "",
                options.demoSection.c_str(), now);
    return 0;
}

}  // namespace kova::preview
