// The dry run of a study: every sequence played through the trial flow against whatever listens on
// the player's port (the player simulator, kova-player-sim), with simulated coarse steps and a
// clock that only moves when told, so nothing waits on the trial clock or the player's load wait.
// Each trial's player lines and results records are printed as they would be sent and written.
#pragma once

#include <cstdio>

#include "core/experiment/Study.h"

namespace kova {

// Returns the exit status: 0 when every trial of every sequence ran and every line reached the
// player, 1 otherwise (said on out).
int dryRunStudy(const Study& study, std::FILE* out);

}  // namespace kova
