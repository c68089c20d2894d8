// What the operator sees of the trial in progress: the trial's description, the level and step size
// of its latest step, its reversals, and the (time, L) samples of its staircase for the plot. Reset at
// every trial start; the samples are bounded so that a trial with very many steps costs no more.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/state/Staircase.h"
#include "core/experiment/Study.h"

namespace kova {

struct ProgressSample {
    int64_t ms;    // trial clock
    double level;  // L
};

// What a trial start tells the progress view.
struct TrialStartInfo {
    int32_t trialNumber = 0;
    int32_t video = 0;
    int32_t contentType = 0;
    bool ringTrial = false;
    double levelL = 0.0;
    int32_t stepSize = 0;
    const Study* study = nullptr;  // the run's, which outlives the view; none: the built-in one

    const Study& studyOfTrial() const { return study ? *study : builtInStudy(); }
};

class TrialProgress {
public:
    // Samples kept per trial; beyond it every other older sample is dropped.
    static constexpr std::size_t kMaxSamples = 2048;

    // Forgets the previous trial; the start level is the first sample, at t = 0.
    void startTrial(const TrialStartInfo& info);
    // One written trial record: the level after a step at trial clock ms and the staircase after it.
    // A rise of the reversal count marks the turning point, the level held just before this step.
    // Steps after the trial's end are counted apart and left out of the plot.
    void recordStep(int64_t ms, double levelL, const Staircase& staircase);

    [[nodiscard]] bool running() const { return info_.trialNumber > 0; }
    const TrialStartInfo& trial() const { return info_; }
    double level() const { return level_; }
    int32_t stepSize() const { return staircase_.stepSize; }
    int32_t reversalCount() const { return staircase_.reversalCount; }
    // Steps recorded after the trial had ended (see withinTrial).
    int32_t lateSteps() const { return lateSteps_; }
    const std::vector<ProgressSample>& samples() const { return samples_; }
    const std::vector<ProgressSample>& reversals() const { return reversals_; }

private:
    static void keepBounded(std::vector<ProgressSample>& points);

    TrialStartInfo info_;
    double level_ = 0.0;
    Staircase staircase_;
    int32_t lateSteps_ = 0;
    std::vector<ProgressSample> samples_;
    std::vector<ProgressSample> reversals_;
};

// The plot of L against trial time: time from 0 to spanMs, L from low to high.
struct PlotAxes {
    double spanMs = 0.0;
    double low = 0.0;
    double high = 0.0;
    bool zeroLine = false;  // the level 0 lies inside the axis and gets a line of its own
};

// The axes for a running trial at trial clock nowMs: time spans the trial's 120 s (the untimed
// training trial spans what has passed so far, at least 60 s); the level axis spans the levels seen
// with 2 to spare on each side, in whole numbers, at least 10 apart.
PlotAxes plotAxes(const TrialProgress& progress, int64_t nowMs);

// Whole seconds left of a timed trial at trial clock ms, counted down from 120 and never below 0;
// none for the training clip, which has no time limit.
std::optional<int32_t> secondsLeft(int32_t video, int64_t clockMs, const Study& study = builtInStudy());

// The text lines of the progress view at trial clock ms.
std::vector<std::string> progressLines(const TrialProgress& progress, int64_t clockMs);

}  // namespace kova
