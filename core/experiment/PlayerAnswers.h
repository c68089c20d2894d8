// What the player sends back on its text port, read for the answers that mean a trial is not being
// shown. The editor writes only the five command lines (and, on F6 between trials, "check"); the
// answers it reads are those the player gives on its own:
//   - kova-player: "add: cannot open PATH: why", "seek N s is past the end of PATH (D s)", and
//     "PATH stopped at end (D s)" when a clip ends;
//   - VLC 3.0's old C rc interface (`-I oldrc`): "status change: ( stop state: 4 ): End" (and the
//     same with "play") at the end of the input, "...: Error" when the input fails. Its default
//     `-I rc` on Linux, the Lua "cli", answers the five commands with its prompt alone and says
//     nothing of a missing file or of the end of the input: with it, those come from the kova
//     module's display report instead (DisplayWatch).
// Everything else (prompts, greetings, "returned 0 (no error)") is no fault.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kova {

enum class PlayerFaultKind { cannotOpen, pastEnd, stoppedAtEnd };

struct PlayerFault {
    PlayerFaultKind kind;
    std::string text;  // the player's own words, without prompt and line end
};

// One line the player sent (its line end and any leading prompts "> " already taken off or not).
std::optional<PlayerFault> classifyPlayerAnswer(std::string_view line);

// Splits what arrived into whole lines (a partial line waits in `pending`); line ends "\n" or "\r\n".
std::vector<std::string> takePlayerLines(std::string& pending, std::string_view arrived);

// A fault heard during trial `trial` (0: before the first), `trialMs` after its start, of a trial
// lasting `trialLengthMs` (0 for the untimed training trial). The line for the status view, said as
// a problem; nothing when the fault does not keep a trial from being shown (a clip that ends after
// its trial's time, anything before the first trial).
struct PlayerFaultNote {
    int trial = 0;
    int64_t trialMs = 0;
    PlayerFaultKind kind = PlayerFaultKind::cannotOpen;
    std::string text;
};
std::optional<std::string> playerFaultLine(const PlayerFault& fault, int trial, int64_t trialMs, int64_t trialLengthMs);
// The note kept of a fault that was said, and its text in the run record's line of its trial.
PlayerFaultNote playerFaultNote(const PlayerFault& fault, int trial, int64_t trialMs);
std::string playerFaultRecordText(const PlayerFault& fault, int64_t trialMs);

}  // namespace kova
