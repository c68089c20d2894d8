// The experiment's own process-wide values: the current clip, the ring-trial schedule and the staircase. Zero at
// start-up and used only in experiment mode.
#pragma once

#include <cstdint>
#include <memory>

#include "core/state/Staircase.h"
#include "core/experiment/Study.h"

namespace kova {

struct ExperimentState {
    bool ringTrial = false;
    int32_t clipIndex = 0;
    int32_t contentType = 0;
    int32_t seekSeconds = 0;
    int32_t scheduledMs = 0;
    int32_t lastPhaseMs = 0;
    int32_t ringPhaseSeconds = 0;
    int32_t cornerPhaseSeconds = 0;
    bool ringLayoutNext = false;
    Staircase staircase;  // the current trial's; its step size 1 also serves outside experiment mode
    std::shared_ptr<const Study> study;  // the run's study; none: the built-in one
};

// The study the run follows.
inline const Study& studyOf(const ExperimentState& experiment) {
    return experiment.study ? *experiment.study : builtInStudy();
}

}  // namespace kova
