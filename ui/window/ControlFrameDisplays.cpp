// The window's watch over what the subject sees, twice a second: the displays' reports (looked for
// on the lookout's thread, so a folder full of others' objects never holds up a publication) judged
// by the core's DisplayWatch against the publications made and the trial shown, every change said
// once, and the remote-control link tried again (at most once a second, never waiting) while it is
// down.
#include <cstdio>

#include "core/publish/DisplayReport.h"
#include "core/publish/DisplayTrust.h"
#include "core/publish/SharedSection.h"
#include "ui/experiment/ExperimentPanel.h"
#include "ui/window/ControlFrame.h"

namespace kova {

namespace {
constexpr int kLookMs = 500;
}  // namespace

void ControlFrame::startDisplayWatch() {
    lookout_ = std::make_unique<DisplayLookout>(std::chrono::milliseconds(kLookMs));
    lookout_->lookFor(sectionName(), outputs_.sectionGroup);
    lookTimer.SetOwner(this);
    Bind(wxEVT_TIMER, &ControlFrame::onLookTimer, this, lookTimer.GetId());
    lookTimer.Start(kLookMs);
}

std::string ControlFrame::sectionName() const {
    if (outputs_.sectionHandle) return outputs_.sectionHandle->name();
    return outputs_.sectionName.empty() ? std::string(kSectionName) : outputs_.sectionName;
}

void ControlFrame::onLookTimer(wxTimerEvent&) {
    const int64_t now = monotonicMilliseconds();
    lookout_->lookFor(sectionName(), outputs_.sectionGroup);
    if (std::optional<DisplayLookout::Look> look = lookout_->take()) {
        sightings_ = std::move(look->sightings);
        // Beyond the few named, others' reports are said as a count, once while there are any.
        if (look->ignoredUnnamed > 0 && !saidIgnoredUnnamed_)
            sayWatchLine(ignoredReportsCountLine(look->ignoredUnnamed), false);
        saidIgnoredUnnamed_ = look->ignoredUnnamed > 0;
    }
    std::optional<ShowingTrial> trial;
    if (experimentPanel) trial = experimentPanel->showingTrial();
    for (const DisplayLine& line : displayWatch_.look(sightings_, trial, now)) {
        sayWatchLine(line.text, line.problem);
        // What the subject did not see goes with its trial into the run record (VLC's rc port, unlike
        // kova-player's, says nothing of a clip it cannot open: its report does).
        if (line.problem && experimentPanel) experimentPanel->trialFlow->noteTrialFault(line.text);
    }
    // And which displays showed the trial, with their route.
    if (experimentPanel) experimentPanel->trialFlow->noteDisplays(sightings_);
    serviceRemoteLink();
}

std::vector<SetupFacts::ClipsChecked> ControlFrame::clipChecks() {
    std::vector<SetupFacts::ClipsChecked> checks;
    for (const DisplaySighting& sighting : sightings_)
        if (sighting.trusted && sighting.alive && sighting.report && !sighting.report->clips.empty())
            checks.push_back({displayLabel(*sighting.report, sighting.ownerName), sighting.report->clips});
    return checks;
}

void ControlFrame::sayWatchLine(const std::string& text, bool problem) {
    if (experimentPanel) {
        experimentPanel->showWatchLine(text, problem);
        return;
    }
    std::fprintf(stderr, "kova-matrix-editor: %s\n", text.c_str());
    watchNotice_ = {{}, text, problem};
    showStatusLine();
}

}  // namespace kova
