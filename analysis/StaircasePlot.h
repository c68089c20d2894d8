// Staircase plots of a results file as one self-contained SVG page: a page title with the subject
// and sequence, a legend, and one small plot of L against time (or step number) per trial (a
// training trial first, on a row of its own and twice as wide, since it has no time limit). By
// default all plots share one level axis so that trials can be compared by eye.
#pragma once

#include "analysis/StaircaseSummary.h"

#include <string>
#include <string_view>
#include <vector>

namespace kova {

enum class PlotLevelAxes {
    shared,    // one level range for every plot
    perTrial,  // each plot fitted to its own levels
};

enum class PlotXAxis {
    time,   // seconds since the trial started
    steps,  // record number within the trial (0 is the trial start)
};

struct StaircasePlotOptions {
    PlotLevelAxes levelAxes = PlotLevelAxes::shared;
    PlotXAxis x = PlotXAxis::time;
};

// The SVG document (starts with "<svg", UTF-8). Each trial's plot is a <g class="trial"> element.
std::string staircaseSvg(std::string_view subjectId, int sequence, const std::vector<TrialStaircase>& trials,
                         const StaircasePlotOptions& options = {});

// Text made safe for XML character data and attribute values: markup characters escaped, control
// characters and invalid UTF-8 replaced by U+FFFD.
std::string escapeXml(std::string_view text);

}  // namespace kova
