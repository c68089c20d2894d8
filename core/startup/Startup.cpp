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

void startUp(EnhancementState& state, PublicationOutputs& outputs, const StartupOptions& options) {
    // A folder that cannot be made is not fatal and not said here: the section needs no folder,
    // and whatever would be written below it (run log, value files, results) meets the failure
    // where it is written and is handled there.
    if (options.makeDriveFolder) (void)ensureDriveFolder();
    if (options.openSection) openSectionAtStartup(outputs, options.sectionName, options.sectionSharing);
    prepareStartupState(state);
    state.experimentMode = options.experimentMode;
}

}  // namespace kova
