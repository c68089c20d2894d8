// The trial logic of the experiment run, free of any window: the checks of a Proceed press, the
// set-up of each trial (layout, start level, step size, clip), the arming of the trial timer and the
// ring/corner phase chain of its expiries. The trial flow (TrialFlow.h) calls these, applies the
// returned layout, sends the player commands and arms the timer with the returned interval.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/state/EnhancementState.h"
#include "core/experiment/ExperimentState.h"
#include "core/experiment/Study.h"

namespace kova {

// The run's values.
struct TrialRun {
    int32_t trialNumber = 0;     // 0 before the first accepted Proceed, then 1..17
    int32_t sequenceIndex = 0;   // row of the sequence tables: Subject No. - 1
    int32_t currentVideo = 0;    // video of the current trial
    int32_t stepCycleIndex = 0;  // step-size entry for the next test trial, 0..3
    bool pairToggle = false;     // the current pair of trials is a ring pair
    bool startHigh = false;      // the current trial starts at the high level
};

inline constexpr int32_t kTrialLengthMs = 120000;
inline constexpr double kHighStartLevel = 60.0;
inline constexpr double kLowStartLevel = -20.0;
inline constexpr int32_t kTrainingStepSize = 2;
inline constexpr int32_t kRingPhaseSeconds = 2;
inline constexpr int32_t kCornerPhaseSeconds = 1;

inline constexpr const char* kMissingSubjectIdMessage = "Cannot proceed without a subjectID!!!";
inline constexpr const char* kMissingSubjectNoMessage = "Cannot proceed without a Subject No.!!!";
inline constexpr const char* kSubjectNoRangeMessage = "Subject No. must be a number from 1 to 24!!!";
// The same for a study of another number of sequences.
std::string subjectNoRangeMessage(const Study& study);

// Reads a decimal integer the way atoi does (leading white space, optional sign, digits up to the
// first other character, 0 without digits); values beyond int32 saturate.
int32_t parseSubjectNumber(std::string_view text);

enum class ProceedOutcome {
    refuse,   // show `message` in a message box; nothing else changes
    ignore,   // the run is complete: do nothing, show nothing
    proceed,  // count the trial and start it with `sequenceIndex`
};
struct ProceedCheck {
    ProceedOutcome outcome;
    std::string message;    // for refuse
    int32_t sequenceIndex;  // for proceed: 0..23
};

// The checks of a Proceed press, in order: Subject ID empty, Subject No. empty, run complete,
// Subject No. outside 1..24, or the study's number of sequences (only those select a sequence;
// refused so the tables are never indexed past their end).
ProceedCheck checkProceed(int32_t trialNumber, std::string_view subjectId, std::string_view subjectNo,
                          const Study& study = builtInStudy());

// The start of every Proceed press: clears the reversal bookkeeping of the level steps, so that
// each trial's staircase starts without reversals (a refused or ignored press clears it too), then
// checks the press.
ProceedCheck beginProceed(const TrialRun& run, Staircase& staircase, std::string_view subjectId,
                          std::string_view subjectNo, const Study& study = builtInStudy());

// An accepted press (check.outcome is proceed): counts the trial and takes the sequence, which may
// change between trials; the first trial also begins the run. True for the first trial, whose
// results header the caller then writes.
[[nodiscard]] bool advanceTrial(TrialRun& run, const ProceedCheck& check, ExperimentState& experiment, EnhancementState& state);

// Run start (first accepted press): trial 1 is a ring trial at level 0.0, nothing scheduled.
void beginRun(ExperimentState& experiment, EnhancementState& state);

// Which partial-enhancement set-up a trial or phase applies to the control window; the steps of
// each are layoutSteps.
enum class TrialLayout {
    firstTrialRing,
    ring,
    corner,
};

// One step of a layout set-up on the control window's region controls. The window sets a field's
// text so that its change event follows, as after typing (even when the text stays the same), so
// that its region handler reads the fields and publishes; radio buttons and the choice are set
// without events.
enum class LayoutAction {
    setSplitY,     // the field beside "y:"
    setSplitX,     // the field beside "x:"
    setRingWidth,  // the field beside "Width:"
    selectRing,    // corner radio off, ring radio on
    selectCorner,  // ring radio off, corner radio on
    chooseCorner,  // the entry `corner` of the corner choice
};
struct LayoutStep {
    LayoutAction action;
    std::string_view text = {};  // for the three fields
    int corner = 0;              // for chooseCorner

    bool operator==(const LayoutStep&) const = default;
};

// The set-up of a layout, step by step in order.
std::span<const LayoutStep> layoutSteps(TrialLayout layout);

// Trial set-up for run.trialNumber (1..17) of sequence run.sequenceIndex (0..23, as checkProceed
// guarantees; the study's trials and sequences for another study): the pair and start toggles,
// ringTrial, levelL (trials 2 on), currentVideo, stepSize, the reversal rule and stepCycleIndex. Returns the layout to apply; for trial 1 the layout comes first, for later
// trials after the level is set, which is the same for the caller.
TrialLayout prepareTrial(TrialRun& run, ExperimentState& experiment, EnhancementState& state);

// Sets clipIndex, contentType and seekSeconds from the study's clips; a video the study does not
// hold leaves them as they are.
void lookUpClip(ExperimentState& experiment, int32_t video);

// Phase lengths and the ring schedule of a trial that starts now. Returns the first timer interval
// in ms; the caller restarts the trial clock, writes the trial record and starts the timer with it.
int32_t armTrial(ExperimentState& experiment);

// What one expiry of the trial timer asks for, in this order: arm the timer again (rearmMs), apply
// a layout, and send "stop" to the player.
struct TrialTimerAction {
    bool stopPlayer = false;
    bool runComplete = false;  // the last trial of the run has just ended: tell the operator
    std::optional<int32_t> rearmMs;
    std::optional<TrialLayout> layout;
};

// One expiry. clockMs is the trial clock's reading now. Each expiry is armed for its scheduled time
// on the trial clock (ring 0-2 s, corner 2-3 s, ring 3-5 s, ..., corner 119-120 s, stop at 120 s),
// not one phase length after the handler ran, so handler latency does not add up over the chain.
TrialTimerAction trialTimerExpired(const TrialRun& run, ExperimentState& experiment, int64_t clockMs);

// The step size a trial of a run started with, as the run's tables give it when the Subject No. stayed
// the same all run; none when the sequence, trial or video do not fit the tables.
std::optional<int32_t> plannedStepSize(int32_t sequence, int32_t trialNumber, int32_t video,
                                       const Study& study = builtInStudy());

// Whether a record at trial clock ms still belongs to its trial: the timed trials end after the
// study's trial length, the training clip plays until the next trial starts.
[[nodiscard]] bool withinTrial(int32_t video, int64_t ms, const Study& study = builtInStudy());

// The study's trial length in ms.
[[nodiscard]] inline int64_t trialLengthMs(const Study& study) { return int64_t{study.trialSeconds} * 1000; }

}  // namespace kova
