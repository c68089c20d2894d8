/*
 * Decides what each trial of a run consists of and when its timer acts, working only on the state
 * passed in. A press goes through beginProceed; if accepted, advanceTrial counts the trial,
 * prepareTrial picks its layout, start level, clip and step size, and armTrial gives the first
 * timer interval. Each later expiry goes to trialTimerExpired, which either switches the layout
 * and gives the next interval or asks for the player to be stopped. prepareTrial relies on the
 * trial number and sequence index that advanceTrial has just set, and the timer functions share
 * the phase fields in ExperimentState.
 */
#include "core/experiment/TrialSequence.h"

#include <algorithm>
#include <limits>

#include "core/text/LeadingInteger.h"

namespace kova {

int32_t parseSubjectNumber(std::string_view text) { return parseSaturatedInt32(text); }

std::string subjectNoRangeMessage(const Study& study) {
    return "Subject No. must be a number from 1 to " + std::to_string(study.sequences.size()) + "!!!";
}

ProceedCheck checkProceed(int32_t trialNumber, std::string_view subjectId, std::string_view subjectNo,
                          const Study& study) {
    if (subjectId.empty()) return {ProceedOutcome::refuse, kMissingSubjectIdMessage, 0};
    if (subjectNo.empty()) return {ProceedOutcome::refuse, kMissingSubjectNoMessage, 0};
    // Comes before the range check, so once all trials are used a press with an out-of-range
    // number is ignored rather than refused; empty fields are still refused.
    if (trialNumber >= trialsPerRun(study)) return {ProceedOutcome::ignore, {}, 0};
    int32_t sequence = parseSubjectNumber(subjectNo);
    if (sequence < 1 || static_cast<std::size_t>(sequence) > study.sequences.size())
        return {ProceedOutcome::refuse, subjectNoRangeMessage(study), 0};
    // The operator counts sequences from 1, the study's list from 0.
    return {ProceedOutcome::proceed, {}, sequence - 1};
}

ProceedCheck beginProceed(const TrialRun& run, Staircase& staircase, std::string_view subjectId,
                          std::string_view subjectNo, const Study& study) {
    // Runs before the checks, so a refused or ignored press restarts the staircase as well.
    staircase.restart();
    return checkProceed(run.trialNumber, subjectId, subjectNo, study);
}

// Expects a check that said proceed, since neither the trial number nor the index is tested again.
// The index is taken anew at each trial, so a changed Subject No. takes effect from the next one.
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

// The spans point at constants with static lifetime, so callers may keep them.
std::span<const LayoutStep> layoutSteps(TrialLayout layout) {
    switch (layout) {
        case TrialLayout::firstTrialRing: return kFirstTrialRingSteps;
        case TrialLayout::ring: return kRingSteps;
        case TrialLayout::corner: return kCornerSteps;
    }
    return {};
}

// Trial 1 gets its level and ring flag from here, because prepareTrial sets neither for it.
void beginRun(ExperimentState& experiment, EnhancementState& state) {
    experiment.ringTrial = true;
    state.levelL = 0.0;
    experiment.scheduledMs = 0;
}

TrialLayout prepareTrial(TrialRun& run, ExperimentState& experiment, EnhancementState& state) {
    const Study& study = studyOf(experiment);
    const StudySequence& sequence = study.sequences[static_cast<std::size_t>(run.sequenceIndex)];
    TrialLayout layout;
    if (run.trialNumber == 1) {
        layout = TrialLayout::firstTrialRing;
        // Both flags start inverted because trial 2 flips them before use. With startsHigh true,
        // trial 2 is ring and high, 3 ring and low, 4 corner and high, 5 corner and low, and 6 is
        // like 2. startsHigh is read only here, so a later change of sequence leaves this
        // alternation alone.
        run.pairToggle = run.startHigh = !sequence.startsHigh;
    } else {
        run.startHigh = !run.startHigh;
        if (run.trialNumber % 2 == 0) {
            run.pairToggle = !run.pairToggle;
            experiment.ringTrial = run.pairToggle;
        }
        state.levelL = run.startHigh ? study.highStartLevel : study.lowStartLevel;
        layout = run.pairToggle ? TrialLayout::ring : TrialLayout::corner;
    }
    run.currentVideo = sequence.clips[static_cast<std::size_t>(run.trialNumber - 1)];
    Staircase& staircase = experiment.staircase;
    staircase.reversalStepSize = study.reversalStepSize;
    staircase.settledStepSize = study.settledStepSize;
    staircase.settledReach = study.settledReach;
    if (run.currentVideo == study.trainingClip) {
        staircase.stepSize = study.trainingStepSize;
    } else {
        const auto cycle = static_cast<int32_t>(sequence.stepSizes.size());
        // The index carries over between sequences whose lists may differ in length, hence the
        // modulo on reading too; the list must not be empty. The training clip does not advance
        // the cycle.
        staircase.stepSize = sequence.stepSizes[static_cast<std::size_t>(run.stepCycleIndex % cycle)];
        run.stepCycleIndex = (run.stepCycleIndex + 1) % cycle;
    }
    return layout;
}

void lookUpClip(ExperimentState& experiment, int32_t video) {
    const Study& study = studyOf(experiment);
    // A video the study does not list leaves the three fields as they were.
    if (const StudyClip* clip = findStudyClip(study, video)) {
        experiment.clipIndex = studyClipIndex(study, video);
        experiment.contentType = clip->contentType;
        experiment.seekSeconds = clip->seekSeconds;
    }
}

int32_t armTrial(ExperimentState& experiment) {
    const Study& study = studyOf(experiment);
    experiment.ringPhaseSeconds = study.ringPhaseSeconds;
    experiment.cornerPhaseSeconds = study.cornerPhaseSeconds;
    // A trial without ring phases needs a single interval, its whole length; a ring trial gets
    // only its first phase here.
    if (!experiment.ringTrial) return static_cast<int32_t>(trialLengthMs(study));
    const int32_t firstPhaseMs = experiment.ringPhaseSeconds * 1000;
    // The trial opens in the ring layout, so the first expiry has to switch to the corner.
    experiment.ringLayoutNext = false;
    experiment.lastPhaseMs = firstPhaseMs;
    experiment.scheduledMs = firstPhaseMs;
    return firstPhaseMs;
}

TrialTimerAction trialTimerExpired(const TrialRun& run, ExperimentState& experiment, int64_t clockMs) {
    const Study& study = studyOf(experiment);
    const int64_t lengthMs = trialLengthMs(study);
    TrialTimerAction action;
    if (!experiment.ringTrial) {
        action.stopPlayer = true;
        action.runComplete = run.trialNumber == trialsPerRun(study);
        return action;
    }
    // The training clip has no time limit: the empty action neither stops the player nor arms the
    // timer again.
    if (run.currentVideo == study.trainingClip) return action;
    // scheduledMs holds the planned end of the phase that has just run out, so reaching the length
    // means the trial is over.
    if (experiment.scheduledMs >= lengthMs) {
        action.stopPlayer = true;
        action.runComplete = run.trialNumber == trialsPerRun(study);
        experiment.scheduledMs = 0;
        return action;
    }
    int32_t next = experiment.ringPhaseSeconds * 1000;
    // Phases alternate by comparing with the last one. With a 20 s ring and a 10 s corner phase,
    // armTrial schedules 20000; the first expiry picks 10000 and schedules 30000, the second picks
    // 20000 and schedules 50000.
    if (experiment.lastPhaseMs == next) next = experiment.cornerPhaseSeconds * 1000;
    experiment.lastPhaseMs = next;
    experiment.scheduledMs += next;
    const int64_t dueMs = std::min<int64_t>(experiment.scheduledMs, lengthMs);
    // Measured from the trial clock, so lateness does not add up: an expiry at 20005 with the next
    // due at 30000 arms 9995. The cap on dueMs ends a phase that would overrun at the trial's
    // length, and the minimum of 1 covers a due time already past.
    action.rearmMs = static_cast<int32_t>(std::clamp<int64_t>(dueMs - clockMs, 1, lengthMs));
    action.layout = experiment.ringLayoutNext ? TrialLayout::ring : TrialLayout::corner;
    experiment.ringLayoutNext = !experiment.ringLayoutNext;
    return action;
}

bool withinTrial(int32_t video, int64_t ms, const Study& study) {
    // The end itself still counts: a step at exactly the trial's length belongs to the trial.
    return video == study.trainingClip || ms <= trialLengthMs(study);
}

// Recomputes from the tables what prepareTrial would have chosen, with the sequence counted from
// 1. With three step sizes, trials 2, 3 and 4 take entries 0, 1 and 2, and trial 5 takes 0 again.
// A clip that does not match the sequence's entry for that trial gives none.
std::optional<int32_t> plannedStepSize(int32_t sequence, int32_t trialNumber, int32_t video, const Study& study) {
    if (sequence < 1 || static_cast<std::size_t>(sequence) > study.sequences.size() || trialNumber < 1 ||
        trialNumber > trialsPerRun(study))
        return std::nullopt;
    const StudySequence& row = study.sequences[static_cast<std::size_t>(sequence - 1)];
    if (row.clips[static_cast<std::size_t>(trialNumber - 1)] != video) return std::nullopt;
    if (video == study.trainingClip) return study.trainingStepSize;
    // Trial 1 is the training clip, so test trial n took the (n - 2)th entry of the cycle.
    return row.stepSizes[static_cast<std::size_t>(trialNumber - 2) % row.stepSizes.size()];
}

}  // namespace kova
