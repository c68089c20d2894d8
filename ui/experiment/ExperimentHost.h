// What the experiment panel needs of the control window, handed to it when it is built: the two
// records the trials change, the outputs they log to, the window's region controls as the layout
// steps set them, the smoothed-mode tick, the level labels, and for the set-up check what the window
// watches (the displays, the remote link). The control window implements it; the panel sees no more
// of the window than this.
#pragma once

#include <vector>

#include "core/experiment/ExperimentState.h"
#include "core/experiment/PreRunCheck.h"
#include "core/experiment/TrialSequence.h"
#include "core/publish/PublicationOutputs.h"
#include "core/state/EnhancementState.h"

class wxWindow;

namespace kova {

class ExperimentHost {
public:
    // The window that holds the panel and the progress view beside it.
    virtual wxWindow* hostWindow() = 0;
    virtual EnhancementState& enhancementState() = 0;
    // What the trials write to: the run log, and the section the run record names.
    virtual PublicationOutputs& publicationOutputs() = 0;
    virtual ExperimentState& experimentValues() = 0;
    // One step of a layout set-up (layoutSteps), with the events the step calls for.
    virtual void applyLayoutStep(const LayoutStep& step) = 0;
    // Ticks the smoothed-mode check box without its event, so that its own handler does not run.
    virtual void tickSmoothedCheck() = 0;
    // Redraws the three level labels from L.
    virtual void updateLevelDisplay() = 0;
    // Publishes the weights and shows whether the decoder got them.
    virtual void publish() = 0;
    // What the set-up check needs of the window: the displays' lines and clip checks, the remote link.
    virtual std::vector<DisplayLine> displayLines() = 0;
    virtual std::vector<SetupFacts::ClipsChecked> clipChecks() = 0;
    virtual bool remoteConnected() = 0;

protected:
    ~ExperimentHost() = default;
};

}  // namespace kova
