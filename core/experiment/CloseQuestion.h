// The one question the close box asks before the program ends in experiment mode: when a run is in
// progress, or when records are still waiting for room on the disk (or both). Without either the
// window closes at once. A signal asks nothing (see RescueFile.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "core/experiment/TrialTables.h"

namespace kova {

struct CloseSituation {
    bool runInProgress = false;
    int32_t trialNumber = 0;
    std::size_t waitingRecords = 0;  // as the panel counts them ("N records not yet on disk")
    int32_t trialsInRun = kTrialsPerRun;  // the study's
};

// The answers, as the box's buttons offer them; keepOpen is the default and Escape's.
enum class CloseAnswer {
    keepOpen,      // "Keep the program open": nothing ends, the records are tried again
    saveRecords,   // the waiting records go to a file the operator chooses, then the program ends
    quit,          // ends the run, and loses the waiting records if there are any
};

struct CloseQuestion {
    std::string message;
    std::string keepLabel;
    std::string quitLabel;
    std::string saveLabel;  // empty when no records wait: two buttons only
};

inline constexpr const char* kCloseCaption = "Close the program?";

// The question for this situation; none when the window may simply close.
std::optional<CloseQuestion> closeQuestion(const CloseSituation& situation);

}  // namespace kova
