// The check of the set-up before a subject is seated, shown in the experiment panel before the first
// trial and again on a key: the player link, a display applying the weights, the clips as a player
// checked them, the remote link, the room for the results file and the Subject ID's file name.
// Each line is good or says what to do. The facts are gathered by the window; the verdicts are here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/publish/DisplayWatch.h"

namespace kova {

struct SetupFacts {
    bool playerConnected = false;
    bool remoteConnected = false;
    std::vector<DisplayLine> displays;  // DisplayWatch::lines()
    // The clip checks the displays reported ("ok: ..." / "bad: ..."), each with the display's label.
    struct ClipsChecked {
        std::string display;
        std::string clips;
    };
    std::vector<ClipsChecked> clipChecks;
    std::string subjectId;
    std::optional<std::uintmax_t> freeBytes;  // in the folder of the results file; nothing if unknown
};

enum class CheckItem { player, display, clips, remote, room, subject };

struct CheckLine {
    CheckItem item = CheckItem::player;
    std::string text;
    bool ok = false;

    bool operator==(const CheckLine&) const = default;
};

std::vector<CheckLine> preRunCheck(const SetupFacts& facts);

// The question before the first trial when a line is not good: the lines, and whether to start
// anyway; empty when every line is good. The Subject ID's line is left out: the run start refuses a
// Subject ID that cannot be used, whatever the answer.
std::string startAnywayQuestion(const std::vector<CheckLine>& lines);

}  // namespace kova
