// Staircase plots of a results file as one self-contained SVG page: a page title with the subject
// and sequence (and, in red, what the run as a whole needs said: an incomplete run, changes of
// sequence), a legend, and one small plot of L against time (or step number) per trial (a training
// trial first, on a row of its own and twice as wide, since it has no time limit), each with its
// flags in red and its last level held to the trial's end. By default the plots share one level
// axis so that trials can be compared by eye, except a staircase that would fill less than a quarter
// of it, which gets an axis of its own (its note says "own axis") rather than being flattened to a
// line; a line under the legend says what the axes are.
#pragma once

#include "analysis/StaircaseSummary.h"

#include <string>
#include <string_view>
#include <vector>

namespace kova {

enum class PlotLevelAxes {
    shared,     // one level range for every plot, but small staircases fitted to their own levels
    sharedAll,  // one level range for every plot, however small a staircase looks on it
    perTrial,   // each plot fitted to its own levels
};

// A staircase whose levels span less than this part of the shared axis gets an axis of its own.
inline constexpr double kOwnAxisBelowShare = 0.25;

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
                         const StaircasePlotOptions& options = {}, const std::vector<std::string>& runNotes = {});
// The page of a summarised subject, with its run notes.
std::string staircaseSvg(const SubjectStaircases& subject, const StaircasePlotOptions& options = {});

// Text made safe for XML character data and attribute values: markup characters escaped, control
// characters and invalid UTF-8 replaced by U+FFFD.
std::string escapeXml(std::string_view text);

}  // namespace kova
