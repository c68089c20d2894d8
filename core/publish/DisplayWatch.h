// The editor's watch over the displays: from what each display reports (DisplayReport.h), the
// publications made and the trial being shown, one line per display for the operator, and the
// lines that changed since the last look (each said once, on screen and on standard error).
//
// A display is in step while it has no fault and applies weights that were current within the last
// kDisplayStepMs: a display that reads a moment after each publication stays in step however fast
// the operator publishes, and one that stopped reading falls out of step kDisplayStepMs after the
// publication it missed; its line then turns to a problem, as it does when a display reports a
// fault for that long (or has read nothing that long after it appeared). A display that reports a
// fault and has never applied any weights is said at once. During a trial, a
// player of the clips also must show pictures and have no problem with the trial's clip.
//
// A report whose owner is not believed (DisplaySighting::trusted) is said once, as ignored, and is
// none of the displays: not in lines(), never a problem.
//
// Time is a parameter: every call takes the moment (CLOCK_MONOTONIC ms, the reports' clock).
#pragma once

#include <cstdint>
#include <deque>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/publish/DisplayReport.h"

namespace kova {

inline constexpr int64_t kDisplayStepMs = 3000;

// The trial on the subject's screen: from its start until its end (no end for the training clip).
struct ShowingTrial {
    int number = 0;
    int64_t startMs = 0;
    int64_t endMs = std::numeric_limits<int64_t>::max();
};

struct DisplayLine {
    std::string display;  // the report's object name: tells the displays apart
    std::string text;
    bool problem = false;

    bool operator==(const DisplayLine&) const = default;
};

class DisplayWatch {
public:
    // A publication the decoder got, by its digest (publicationDigest).
    void published(const std::string& digest, int64_t nowMs);

    // Judges every display seen now; returns the lines that changed since the last look, in the
    // order of the displays' names, a display that has gone with them (said once).
    std::vector<DisplayLine> look(const std::vector<DisplaySighting>& sightings, const std::optional<ShowingTrial>& trial,
                                  int64_t nowMs);

    // One line per display known now (in step or not), in the order of their names.
    std::vector<DisplayLine> lines() const;

private:
    struct Known {
        std::string label;        // displayLabel
        DisplayLine line;
        bool judged = false;      // a line has been said
        int64_t firstSeenMs = 0;
        std::optional<int64_t> faultSinceMs;  // the first look that found its present fault
    };
    // True when digest was the publication's digest at some moment of the last kDisplayStepMs (any
    // digest before the first publication is that old).
    [[nodiscard]] bool currentWithin(const std::string& digest, int64_t nowMs) const;
    DisplayLine judge(const DisplaySighting& sighting, Known& known, const std::optional<ShowingTrial>& trial,
                      int64_t nowMs) const;

    struct Publication {
        std::string digest;
        int64_t madeMs;
    };
    std::deque<Publication> publications_;
    std::optional<int64_t> firstPublicationMs_;
    std::map<std::string, Known> known_;
    std::set<std::string> ignored_;  // reports not believed, said once while they are there
};

// "Display kova-vlc (pid 4711, user op)".
std::string displayLabel(const DisplayReport& report, const std::string& ownerName);
// The label and, when the report names one, the route: "Display kova-vlc (pid 4711, user op), exact route".
std::string displayWithRoute(const DisplayReport& report, const std::string& ownerName);
// The believed displays of clips that showed a picture at or after sinceMs, each as its label and,
// when its report names one, its route: "Display kova-player (pid 12, user op), exact route".
std::vector<std::string> displaysShowingSince(const std::vector<DisplaySighting>& sightings, int64_t sinceMs);

}  // namespace kova
