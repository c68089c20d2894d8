// The check of the set-up before a subject is seated, shown in the experiment panel from its start to
// its end and again on a key: the player link, a display applying the weights, the clips as a player
// checked them, the remote link, the room for the results file, the Subject ID's file name and the
// Subject No.'s sequence; once the run has started, the file it writes and the sequence it uses. Each
// line is good or says what to do. The facts are gathered by the window; the verdicts are here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/experiment/Study.h"
#include "core/publish/DisplayWatch.h"

namespace kova {

// The key that makes the check again (and asks the player to check its clips again); the window's
// shortcuts (Shortcuts.h) take it from here, its lines name it.
inline constexpr const char* kCheckSetupKeys = "F6";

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
    std::string subjectNo;  // the field's text
    std::optional<std::uintmax_t> freeBytes;  // in the folder of the results file; nothing if unknown
    // From the first trial on: the run writes the results file named subjectId (made by it, so no
    // longer free), with this sequence (1..24) so far.
    bool runStarted = false;
    int32_t runSequence = 0;
    // The study the program was started with (--study); none: the built-in one, said nowhere.
    const Study* study = nullptr;
};

enum class CheckItem { player, display, clips, remote, room, subject, subjectNo };

struct CheckLine {
    CheckItem item = CheckItem::player;
    std::string text;
    bool ok = false;

    bool operator==(const CheckLine&) const = default;
};

std::vector<CheckLine> preRunCheck(const SetupFacts& facts);

// The question before the first trial when a line is not good: the lines, and whether to start
// anyway; empty when every line is good. The Subject ID's and Subject No.'s lines are left out: the
// run start refuses either when it cannot be used, whatever the answer.
std::string startAnywayQuestion(const std::vector<CheckLine>& lines);

}  // namespace kova
