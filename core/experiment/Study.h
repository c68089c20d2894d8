// A study: everything a run takes that a lab may change without a rebuild (the clips, the trial
// length and start levels, the step-size schedule and reversal rule, the training trial, the ring
// schedule, the sequences, the analysis rule). The study of the trial tables is the built-in one;
// others come from a study file (StudyFile.h). The level control's own limits and steps are not a
// study's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kova {

struct StudyClip {
    int32_t number = 0;       // the video number of the sequences, the results and the run record
    std::string file;         // the name the player is sent in its "add" line
    int32_t seekSeconds = 0;  // where the trial starts within the file
    int32_t contentType = 0;  // 0..4, see contentTypeName

    bool operator==(const StudyClip&) const = default;
};

struct StudySequence {
    std::vector<int32_t> clips;      // clip numbers, trial 1 first
    bool startsHigh = false;         // the first test trial starts at the high level, in a ring pair
    std::vector<int32_t> stepSizes;  // the coarse step sizes the test trials take in turn

    bool operator==(const StudySequence&) const = default;
};

struct Study {
    std::string name{};
    std::string version{};
    std::vector<StudyClip> clips{};
    int32_t trialSeconds = 0;
    double highStartLevel = 0.0;
    double lowStartLevel = 0.0;
    int32_t trainingClip = 0;      // untimed, at level 0, the first trial of every sequence
    int32_t trainingStepSize = 0;
    // The reversal rule: from the second reversal the step size is reversalStepSize; from the third
    // it drops to settledStepSize when the reversal lies within settledReach step sizes of the one
    // before (never in the training trial).
    int32_t reversalStepSize = 0;
    int32_t settledStepSize = 0;
    int32_t settledReach = 0;
    // The ring schedule of a ring trial: ring and corner phases in turn until the trial ends.
    int32_t ringPhaseSeconds = 0;
    int32_t cornerPhaseSeconds = 0;
    // Every sequence shows each test clip exactly once; false when a study leaves clips out or
    // repeats them on purpose.
    bool eachClipOnce = true;
    std::vector<StudySequence> sequences{};  // sequence n is for Subject No. n
    // The analysis: the threshold is the mean level of the last thresholdReversals reversals.
    int32_t thresholdReversals = 0;

    bool operator==(const Study&) const = default;
};

// The study of the trial tables (TrialTables.h), named "built-in".
const Study& builtInStudy();

// The trials of a run: the length of every sequence.
[[nodiscard]] int32_t trialsPerRun(const Study& study);
// The clip of that number, or nullptr.
[[nodiscard]] const StudyClip* findStudyClip(const Study& study, int32_t number);
// The position of a clip in the study's list (0 for the first), or -1.
[[nodiscard]] int32_t studyClipIndex(const Study& study, int32_t number);

}  // namespace kova
