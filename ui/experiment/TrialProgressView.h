// The run as it happens, for the researcher: beside the experiment panel, the trial's description,
// the time left, the level, step size and reversals, and a plot of L against time for the current
// trial with its reversals marked. It redraws on a timer of its own a few times a second and never
// touches the trial timer or the trial clock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <wx/panel.h>
#include <wx/stopwatch.h>
#include <wx/timer.h>

#include "core/experiment/TrialProgress.h"

namespace kova {

namespace ProgressId {
inline constexpr int refreshTimer = 6030;
}

class TrialProgressView : public wxPanel {
public:
    static constexpr int kRefreshMs = 200;

    explicit TrialProgressView(wxWindow* parent);
    ~TrialProgressView() override;

    // Called as the trial clock restarts: the countdown restarts with it.
    void startTrial(const TrialStartInfo& info);
    // Called for every trial record written after a level step.
    void recordStep(int64_t ms, double levelL, const Staircase& staircase);

    // The text lines as last drawn (refreshed at every tick).
    const std::vector<std::string>& lines() const { return lines_; }
    const TrialProgress& progress() const { return progress_; }
    // One tick: recompute the lines and repaint.
    void refreshNow();

    // Drawn only: never in the keyboard's way between the panel and the level controls.
    bool AcceptsFocus() const override { return false; }
    bool AcceptsFocusFromKeyboard() const override { return false; }

    void onRefreshTimer(wxTimerEvent& event);
    void onPaint(wxPaintEvent& event);

private:
    void drawPlot(wxDC& dc, const wxRect& area) const;

    TrialProgress progress_;
    wxStopWatch countdown_;
    wxTimer refreshTimer_;
    std::vector<std::string> lines_;

    wxDECLARE_EVENT_TABLE();
};

}  // namespace kova
