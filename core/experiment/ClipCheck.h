// The check of a player's clips before a run: every clip of the study (the built-in one: all 17
// under "C:/video/NN.VOB") present as a regular file, each decodable, and each test clip at least
// its seek second plus the trial's length long (the training clip, untimed, only present and
// decodable). The rules and the
// table are here; how a clip is decoded is the caller's (a player has its own decoder), given as a
// function.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/experiment/Study.h"

namespace kova {

// What a decoder found in one file.
struct ClipProbe {
    bool decodes = false;
    double seconds = 0.0;  // its length; 0 when unknown
    std::string problem;   // why it does not decode
};
using ClipProber = std::function<ClipProbe(const std::string& path)>;

enum class ClipVerdict { ready, missing, notRegular, doesNotDecode, tooShort };

struct ClipFinding {
    int32_t video = 0;
    std::string path;         // as the player is told it: "C:/video/21.VOB"
    int32_t seekSeconds = 0;
    ClipVerdict verdict = ClipVerdict::ready;
    double seconds = 0.0;     // its length, when it decodes
    double neededSeconds = 0.0;  // 0 for the training clip
    std::string detail;       // why not ready
};

// Every clip of the table, in the table's order, looked for below folder (the player's working
// folder: "C:/video/21.VOB" is folder/C:/video/21.VOB). A symbolic link to a regular file counts
// as the file; anything else under the name (a folder, a FIFO, a device) is not a clip and is
// never opened.
std::vector<ClipFinding> checkClips(const std::string& folder, const ClipProber& probe,
                                    const Study& study = builtInStudy());

[[nodiscard]] bool allClipsReady(const std::vector<ClipFinding>& findings);
// The table for a person: one row per clip (clip, seek, length, needed, verdict), then a summary.
std::string clipTable(const std::vector<ClipFinding>& findings);
// One line: "all 17 clips ready" or "N of 17 clips not usable: C:/video/21.VOB lasts 30.0 s, needs
// 439.0 s; ...", the first three problems named.
std::string clipSummary(const std::vector<ClipFinding>& findings);

}  // namespace kova
