#include "core/startup/Startup.h"

#include "core/state/DefaultPattern.h"
#include "core/state/RunLog.h"

namespace kova {

void prepareStartupState(EnhancementState& state) {
    setStartupDefaults(state);
    state.editTarget = kInter;
    applyDefaultPattern(state);
    state.editTarget = kIntra;
    applyDefaultPattern(state);
}

void startUp(EnhancementState& state, const StartupOptions& options) {
    if (options.makeDriveFolder) ensureDriveFolder();
    if (options.openSection) openSectionAtStartup(state, options.sectionName, options.sectionSharing);
    prepareStartupState(state);
    state.experimentMode = options.experimentMode;
}

}  // namespace kova
