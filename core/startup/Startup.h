// The program's start-up, written once for the program, its window tests, the preview's demo
// publisher and the benchmarks: the "C:" folder, the section, every field's default and the
// default pattern in both matrices. Nothing is published: the first publication follows the first
// change (or, for the demo publisher, its own call).
#pragma once

#include <string>

#include "core/publish/PublicationOutputs.h"
#include "core/publish/SharedSection.h"
#include "core/state/EnhancementState.h"

namespace kova {

struct StartupOptions {
    std::string sectionName = kSectionName;
    // The group that may read the section too (--section-group); none: the user alone.
    SectionSharing sectionSharing;
    bool experimentMode = false;
    // The "C:" folder in the working directory, for the run log and the value files.
    bool makeDriveFolder = true;
    // Create or open the section; without it the outputs have no section handle, as after a failed
    // creation.
    bool openSection = true;
};

// Every parameter and switch to its start-up default, then the default pattern into both
// matrices: the inter matrix first, so that the editor starts on the intra matrix.
void prepareStartupState(EnhancementState& state);

// The whole start-up before the window opens, in the program's order: the section into the
// outputs, the defaults into the state.
void startUp(EnhancementState& state, PublicationOutputs& outputs, const StartupOptions& options = {});

}  // namespace kova
