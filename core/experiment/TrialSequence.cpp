#include "core/experiment/TrialSequence.h"

#include <algorithm>
#include <limits>

#include "core/experiment/TrialTables.h"
#include "core/text/LeadingInteger.h"

namespace kova {

int32_t parseSubjectNumber(std::string_view text) { return parseSaturatedInt32(text); }

ProceedCheck checkProceed(int32_t trialNumber, std::string_view subjectId, std::string_view subjectNo) {
    if (subjectId.empty()) return {ProceedOutcome::refuse, kMissingSubjectIdMessage, 0};
    if (subjectNo.empty()) return {ProceedOutcome::refuse, kMissingSubjectNoMessage, 0};
    if (trialNumber >= kTrialsPerRun) return {ProceedOutcome::ignore, nullptr, 0};
    int32_t sequence = parseSubjectNumber(subjectNo);
    if (sequence < 1 || sequence > kSequenceCount)
        return {ProceedOutcome::refuse, kSubjectNoRangeMessage, 0};
    return {ProceedOutcome::proceed, nullptr, sequence - 1};
}

ProceedCheck beginProceed(const TrialRun& run, Staircase& staircase, std::string_view subjectId,
                          std::string_view subjectNo) {
    staircase.restart();
    return checkProceed(run.trialNumber, subjectId, subjectNo);
}

bool advanceTrial(TrialRun& run, const ProceedCheck& check, ExperimentState& experiment, EnhancementState& state) {
    ++run.trialNumber;
    run.sequenceIndex = check.sequenceIndex;
    const bool first = run.trialNumber == 1;
    if (first) beginRun(experiment, state);
    return first;
}

namespace {

using A = LayoutAction;
constexpr LayoutStep kFirstTrialRingSteps[] = {{A::selectRing}, {A::setRingWidth, "10"}};
constexpr LayoutStep kRingSteps[] = {{A::setRingWidth, "00"}, {A::selectRing}, {A::setRingWidth, "10"}};
constexpr LayoutStep kCornerSteps[] = {{A::setSplitY, "100"}, {A::selectCorner}, {A::chooseCorner, {}, 2},
                                       {A::setSplitY, "0"}, {A::setSplitX, "100"}};

}  // namespace

std::span<const LayoutStep> layoutSteps(TrialLayout layout) {
    switch (layout) {
        case TrialLayout::firstTrialRing: return kFirstTrialRingSteps;
        case TrialLayout::ring: return kRingSteps;
        case TrialLayout::corner: return kCornerSteps;
    }
    return {};
}

void beginRun(ExperimentState& experiment, EnhancementState& state) {
    experiment.ringTrial = true;
    state.levelL = 0.0;
    experiment.scheduledMs = 0;
}

TrialLayout prepareTrial(TrialRun& run, ExperimentState& experiment, EnhancementState& state) {
    const auto s = static_cast<std::size_t>(run.sequenceIndex);
    TrialLayout layout;
    if (run.trialNumber == 1) {
        layout = TrialLayout::firstTrialRing;
        run.pairToggle = run.startHigh = SequenceTable[s].flag == 0;
    } else {
        run.startHigh = !run.startHigh;
        if (run.trialNumber % 2 == 0) {
            run.pairToggle = !run.pairToggle;
            experiment.ringTrial = run.pairToggle;
        }
        state.levelL = run.startHigh ? kHighStartLevel : kLowStartLevel;
        layout = run.pairToggle ? TrialLayout::ring : TrialLayout::corner;
    }
    run.currentVideo = SequenceTable[s].videos[static_cast<std::size_t>(run.trialNumber - 1)];
    if (run.currentVideo == kTrainingVideo) {
        experiment.staircase.stepSize = kTrainingStepSize;
    } else {
        experiment.staircase.stepSize = StepSizeTable[s][static_cast<std::size_t>(run.stepCycleIndex)] + 1;
        run.stepCycleIndex = (run.stepCycleIndex + 1) % kStepSizeEntries;
    }
    return layout;
}

void lookUpClip(ExperimentState& experiment, int32_t video) {
    if (const ClipRow* row = findClip(video)) {
        experiment.clipIndex = row->clipIndex;
        experiment.contentType = row->contentType;
        experiment.seekSeconds = row->seekSeconds;
    }
}

int32_t armTrial(ExperimentState& experiment) {
    experiment.ringPhaseSeconds = kRingPhaseSeconds;
    experiment.cornerPhaseSeconds = kCornerPhaseSeconds;
    if (!experiment.ringTrial) return kTrialLengthMs;
    const int32_t firstPhaseMs = experiment.ringPhaseSeconds * 1000;
    experiment.ringLayoutNext = false;
    experiment.lastPhaseMs = firstPhaseMs;
    experiment.scheduledMs = firstPhaseMs;
    return firstPhaseMs;
}

TrialTimerAction trialTimerExpired(const TrialRun& run, ExperimentState& experiment, int64_t clockMs) {
    TrialTimerAction action;
    if (!experiment.ringTrial) {
        action.stopPlayer = true;
        action.runComplete = run.trialNumber == kTrialsPerRun;
        return action;
    }
    if (run.currentVideo == kTrainingVideo) return action;
    if (experiment.scheduledMs >= kTrialLengthMs) {
        action.stopPlayer = true;
        action.runComplete = run.trialNumber == kTrialsPerRun;
        experiment.scheduledMs = 0;
        return action;
    }
    int32_t next = experiment.ringPhaseSeconds * 1000;
    if (experiment.lastPhaseMs == next) next = experiment.cornerPhaseSeconds * 1000;
    experiment.lastPhaseMs = next;
    experiment.scheduledMs += next;
    const int64_t dueMs = std::min(experiment.scheduledMs, kTrialLengthMs);
    action.rearmMs = static_cast<int32_t>(std::clamp<int64_t>(dueMs - clockMs, 1, kTrialLengthMs));
    action.layout = experiment.ringLayoutNext ? TrialLayout::ring : TrialLayout::corner;
    experiment.ringLayoutNext = !experiment.ringLayoutNext;
    return action;
}

bool withinTrial(int32_t video, int64_t ms) { return video == kTrainingVideo || ms <= kTrialLengthMs; }

std::optional<int32_t> plannedStepSize(int32_t sequence, int32_t trialNumber, int32_t video) {
    if (sequence < 1 || sequence > kSequenceCount || trialNumber < 1 || trialNumber > kTrialsPerRun) return std::nullopt;
    const auto s = static_cast<std::size_t>(sequence - 1);
    if (SequenceTable[s].videos[static_cast<std::size_t>(trialNumber - 1)] != video) return std::nullopt;
    if (video == kTrainingVideo) return kTrainingStepSize;
    // Trial 1 is the training clip, so test trial n took the (n - 2)th entry of the cycle.
    return StepSizeTable[s][static_cast<std::size_t>((trialNumber - 2) % kStepSizeEntries)] + 1;
}

}  // namespace kova
