// The stand-in's window: the picture as shown (fitted or 1:1), the region parameters drawn as an
// outline over it (not applied, as in the preview), and a status line with L, the weights source,
// the picture type and the dropped frame count. Playback runs on a thread of its own; frames reach
// the window through a one-frame mailbox, and a frame replaced before it was painted counts as
// dropped too.
#pragma once

#include <memory>

#include "ConsoleServer.h"
#include "FrameOutput.h"
#include "PlayerOptions.h"
#include "decoder/WeightSource.h"

namespace kova::player {

// Runs the toolkit and the playback thread until the window is closed; returns the exit status.
// timing, when set, gets a line for each frame painted.
int runWindow(int argc, char** argv, const PlayerOptions& options, std::unique_ptr<ConsoleServer> server,
              WeightSource source, TimingLog* timing = nullptr);

}  // namespace kova::player
