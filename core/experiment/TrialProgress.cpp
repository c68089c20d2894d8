/*
 * Keeps the operator's picture of one trial and turns it into plot axes and text lines. Starting a
 * trial clears the samples, reversals and late count, and each recorded step then either extends
 * the curves or, past the trial's end, only raises the late count. The free functions read that
 * state without changing it and take the trial clock from the caller. The timed or untimed
 * distinction comes from comparing the clip with the study's training clip.
 */
#include "core/experiment/TrialProgress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/experiment/TrialSequence.h"
#include "core/experiment/TrialTables.h"

namespace kova {

void TrialProgress::startTrial(const TrialStartInfo& info) {
    info_ = info;
    level_ = info.levelL;
    staircase_ = Staircase{};
    staircase_.stepSize = info.stepSize;
    lateSteps_ = 0;
    samples_.clear();
    reversals_.clear();
    samples_.push_back({0, info.levelL});
}

void TrialProgress::recordStep(int64_t ms, double levelL, const Staircase& staircase) {
    if (!running()) return;
    if (!withinTrial(info_.video, ms, info_.studyOfTrial())) {
        ++lateSteps_;
        return;
    }
    // Must run before level_ is overwritten: the turning point is the level held until this step.
    // With level_ at 6 and a step to 5 that raises the count, the mark is drawn at 6.
    if (staircase.reversalCount > staircase_.reversalCount) {
        reversals_.push_back({ms, level_});
        keepBounded(reversals_);
    }
    level_ = levelL;
    staircase_ = staircase;
    samples_.push_back({ms, levelL});
    keepBounded(samples_);
}

// Halving keeps the first and the latest point and the shape of the staircase at a coarser grain.
void TrialProgress::keepBounded(std::vector<ProgressSample>& points) {
    // At 2049 points the loop keeps indices 0, 2, ... 2046, which is 1024 points, and the saved
    // latest brings it to 1025. The bound i + 1 < size leaves the last point out of the loop, so
    // it is never stored twice.
    if (points.size() <= kMaxSamples) return;
    const ProgressSample latest = points.back();
    std::size_t kept = 0;
    for (std::size_t i = 0; i + 1 < points.size(); i += 2) points[kept++] = points[i];
    points.resize(kept);
    points.push_back(latest);
}

PlotAxes plotAxes(const TrialProgress& progress, int64_t nowMs) {
    PlotAxes axes;
    const std::vector<ProgressSample>& samples = progress.samples();
    if (samples.empty()) return axes;
    const Study& study = progress.trial().studyOfTrial();
    // Only whether a value comes back matters here, so the clock passed in is simply 0.
    const bool timed = secondsLeft(progress.trial().video, 0, study).has_value();
    axes.spanMs = timed ? static_cast<double>(trialLengthMs(study))
                        : std::max({60000.0, static_cast<double>(samples.back().ms), static_cast<double>(nowMs)});
    double low = samples.front().level, high = low;
    for (const ProgressSample& sample : samples) {
        low = std::min(low, sample.level);
        high = std::max(high, sample.level);
    }
    low = std::floor(low) - 2.0;
    high = std::ceil(high) + 2.0;
    // Levels from 3.5 to 7.2 give 1 to 10 after the margins, which is 9 apart; the middle 5.5 then
    // yields 0 to 10.
    if (high - low < 10.0) {
        const double middle = (high + low) / 2.0;
        low = std::floor(middle - 5.0);
        high = low + 10.0;
    }
    axes.low = low;
    axes.high = high;
    axes.zeroLine = low < 0.0 && high > 0.0;
    return axes;
}

std::optional<int32_t> secondsLeft(int32_t video, int64_t clockMs, const Study& study) {
    if (video == study.trainingClip) return std::nullopt;
    const int64_t leftMs = trialLengthMs(study) - clockMs;
    if (leftMs <= 0) return 0;
    // Rounds up, so 1 ms left still shows 1 s and 1001 ms shows 2 s; 0 appears only once the time
    // is used up.
    return static_cast<int32_t>((leftMs + 999) / 1000);
}

namespace {

// The values go through C varargs, so each must match its conversion in the pattern; text beyond
// 159 characters is cut.
template <typename... Values>
std::string formatText(const char* pattern, Values... values) {
    char line[160];
    std::snprintf(line, sizeof line, pattern, values...);
    return line;
}

}  // namespace

std::vector<std::string> progressLines(const TrialProgress& progress, int64_t clockMs) {
    if (!progress.running()) return {"No trial yet"};
    const TrialStartInfo& trial = progress.trial();
    const char* typeName = contentTypeName(trial.contentType);
    const Study& study = trial.studyOfTrial();
    const std::optional<int32_t> left = secondsLeft(trial.video, clockMs, study);
    std::vector<std::string> lines{
        formatText("Trial %d of %d", trial.trialNumber, trialsPerRun(study)),
        formatText("Video %d %s", trial.video, typeName ? typeName : "?"),
        trial.ringTrial ? "ring" : "plain",
        left ? formatText("Time left %d s", *left) : std::string("Time left \u2014"),
        formatText("L %.1f", progress.level()),
        formatText("Step %d", progress.stepSize()),
        formatText("Reversals %d", progress.reversalCount()),
    };
    if (!withinTrial(trial.video, clockMs, study)) {
        lines.push_back("Trial over: further steps");
        lines.push_back("are not part of it");
        if (progress.lateSteps() > 0) lines.push_back(formatText("Steps after the end %d", progress.lateSteps()));
    }
    return lines;
}

}  // namespace kova
