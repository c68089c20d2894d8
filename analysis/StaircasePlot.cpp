#include "analysis/StaircasePlot.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <span>

namespace kova {

namespace {

// Page geometry, in SVG user units (pixels).
constexpr double kMargin = 20;
constexpr int kColumns = 4;
constexpr double kCellWidth = 330;
constexpr double kCellHeight = 180;
constexpr double kHeaderHeight = 92;  // the title, the legend and the line that explains the axes
constexpr double kRunNoteHeight = 16;  // per line of run notes, below the title
constexpr double kPageWidth = 2 * kMargin + kColumns * kCellWidth;

// Plot area inside a cell.
constexpr double kPlotLeft = 50;
constexpr double kPlotRightGap = 14;
constexpr double kPlotTop = 52;  // room for the title, the note and a line of flags
constexpr double kPlotBottomGap = 34;

// A test clip plays for 120 s; their plots share at least that time span.
constexpr double kTestTrialSeconds = 120;
constexpr double kMinTrainingSeconds = 10;
constexpr double kMinSteps = 10;

constexpr const char* kLineColour = "#1f4e9c";
constexpr const char* kFlagColour = "#c0161f";
constexpr const char* kAfterTrialColour = "#a0a0a0";
constexpr const char* kReversalColour = "#d62728";
constexpr const char* kThresholdColour = "#2ca02c";
constexpr const char* kGridColour = "#e3e3e3";
constexpr const char* kAxisColour = "#555555";
constexpr const char* kMinus = "\u2212";
constexpr const char* kEmDash = "\u2014";
constexpr const char* kTitleSeparator = "\u00b7\u00a0";

struct Range {
    double lo;
    double hi;
    double span() const { return hi - lo; }
};

struct Box {
    double x, y, w, h;
};

std::string coord(double value) { return formatNumber(value, 1); }

// A number for people to read: a true minus sign.
std::string label(double value, int decimals) {
    std::string text = formatNumber(value, decimals);
    if (!text.empty() && text[0] == '-') text.replace(0, 1, kMinus);
    return text;
}

// A step of 1, 2, 2.5 or 5 times a power of ten giving about target intervals over span.
double niceStep(double span, int target) {
    double raw = span / target;
    double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    double normalised = raw / magnitude;
    double factor = normalised < 1.5 ? 1 : normalised < 2.25 ? 2 : normalised < 3.5 ? 2.5 : normalised < 7.5 ? 5 : 10;
    return factor * magnitude;
}

int decimalsFor(double step) {
    for (int decimals = 0; decimals < 6; ++decimals) {
        double scaled = step * std::pow(10.0, decimals);
        if (std::fabs(scaled - std::round(scaled)) < 1e-6) return decimals;
    }
    return 6;
}

std::vector<double> ticksIn(Range range, double step) {
    // Bounded: with absurd levels (1e23) the step is below the spacing of doubles there, and
    // counting up would never pass the end.
    constexpr int kMaxTicks = 50;
    std::vector<double> ticks;
    if (!(step > 0) || !std::isfinite(step)) return ticks;
    double first = std::ceil(range.lo / step - 1e-9);
    for (int k = 0; k < kMaxTicks && (first + k) * step <= range.hi + 1e-9 * step; ++k) {
        ticks.push_back((first + k) * step);
    }
    return ticks;
}

// A level axis for the given plots: all their levels with a little room.
Range levelRange(std::span<const TrialStaircase> trials) {
    double lo = 0.0, hi = 0.0;
    bool any = false;
    for (const TrialStaircase& trial : trials) {
        for (const ResultsRecord& record : trial.records) {
            lo = any ? std::min(lo, record.level) : record.level;
            hi = any ? std::max(hi, record.level) : record.level;
            any = true;
        }
    }
    double pad = hi > lo ? 0.06 * (hi - lo) : 1.0;
    return {lo - pad, hi + pad};
}

// How far apart a trial's highest and lowest levels are.
double levelSpread(const TrialStaircase& trial) {
    if (trial.records.empty()) return 0.0;
    const auto byLevel = [](const ResultsRecord& a, const ResultsRecord& b) { return a.level < b.level; };
    const auto [low, high] = std::minmax_element(trial.records.begin(), trial.records.end(), byLevel);
    return high->level - low->level;
}

// Where record i of a trial sits on the x axis.
double xValue(const TrialStaircase& trial, std::size_t i, PlotXAxis x) {
    return x == PlotXAxis::steps ? static_cast<double>(i) : trial.records[i].timeMs / 1000.0;
}

double lastX(const TrialStaircase& trial, PlotXAxis x) {
    double last = 0;
    for (std::size_t i = 0; i < trial.records.size(); ++i) last = std::max(last, xValue(trial, i, x));
    return last;
}

// "1 trial", "2 trials".
std::string counted(std::size_t count, const char* noun) {
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

bool isTraining(const TrialStaircase& trial) { return trial.contentType == 0; }

// When the trial ended, in seconds of its clock: as the run record says, else a test clip's length;
// nothing for a training trial without a run record (it has no time limit).
std::optional<double> trialEndSeconds(const TrialStaircase& trial) {
    if (trial.durationSeconds) return *trial.durationSeconds;
    if (!isTraining(trial)) return kTestTrialSeconds;
    return std::nullopt;
}

// The x axis must reach the trial's end on the time axis.
double lastXWithEnd(const TrialStaircase& trial, PlotXAxis x) {
    const std::optional<double> end = x == PlotXAxis::time ? trialEndSeconds(trial) : std::nullopt;
    return std::max(lastX(trial, x), end.value_or(0.0));
}

// The line under the legend that says what the axes are.
std::string axesNote(const StaircasePlotOptions& options) {
    std::string note = options.x == PlotXAxis::steps
                           ? "Across: the step number within the trial (0 is its start). "
                           : "Across: seconds since the trial's start; each line runs to the trial's end. ";
    switch (options.levelAxes) {
        case PlotLevelAxes::shared:
            note += "Up: level L, on one axis shared by all plots, except those marked \u201cown axis\u201d: "
                    "a staircase spanning less than a quarter of the shared range is drawn on an axis fitted to "
                    "its own levels.";
            break;
        case PlotLevelAxes::sharedAll: note += "Up: level L, on one axis shared by all plots."; break;
        case PlotLevelAxes::perTrial: note += "Up: level L, each plot on an axis fitted to its own levels."; break;
    }
    return note;
}

// Appended piece by piece: GCC 12 reports a false -Wrestrict on "literal" + std::string here.
void text(std::string& out, double x, double y, std::string_view body, std::string_view attributes = {}) {
    out += "<text x=\"" + coord(x) + "\" y=\"" + coord(y) + "\"";
    if (!attributes.empty()) out.append(" ").append(attributes);
    out.append(">").append(body).append("</text>\n");
}

void line(std::string& out, double x1, double y1, double x2, double y2, std::string_view attributes) {
    out += "<line x1=\"" + coord(x1) + "\" y1=\"" + coord(y1) + "\" x2=\"" + coord(x2) + "\" y2=\"" + coord(y2) +
           "\" " + std::string(attributes) + "/>\n";
}

void circle(std::string& out, double x, double y, double r, std::string_view attributes) {
    out += "<circle cx=\"" + coord(x) + "\" cy=\"" + coord(y) + "\" r=\"" + coord(r) + "\" " +
           std::string(attributes) + "/>\n";
}

std::string plotTitle(const TrialStaircase& trial) {
    return "Trial " + std::to_string(trial.trial) + " " + kEmDash + " video " + std::to_string(trial.video) + " (" +
           trialTypeName(trial) + ", " + (trial.ring ? "ring" : "plain") + ")";
}

std::string plotNote(const TrialStaircase& trial, bool ownAxis) {
    const std::string dot = " \u00b7 ";
    std::string note = "start " + label(trial.startLevel, 6) + dot;
    if (trial.steps == 0) {
        note += "no steps";
    } else {
        note += (trial.startStepSize ? "step " + std::to_string(*trial.startStepSize) : std::string("no coarse step")) +
                dot + counted(static_cast<std::size_t>(trial.steps), "step") + dot +
                std::to_string(trial.reversals.size()) + " rev";
    }
    if (trial.threshold) {
        note += dot + "thr " + label(*trial.threshold, 2);
        if (trial.thresholdAbs && std::fabs(*trial.thresholdAbs - *trial.threshold) > 1e-9)
            note += " (|L| " + label(*trial.thresholdAbs, 2) + ")";
    }
    if (trial.durationSeconds) note += dot + label(*trial.durationSeconds, 1) + " s";
    if (ownAxis) note += dot + "own axis";
    return note;
}

// The trial's flags for people, one line.
std::string plotFlags(const TrialStaircase& trial) {
    std::string line;
    for (const TrialFlagNote& note : trial.flags) {
        if (note.flag == TrialFlag::incompleteRun) continue;  // said once, in the page title
        if (!line.empty()) line += "; ";
        line += note.text;
    }
    return line;
}

// Where a trial's values land inside its cell.
struct PlotArea {
    Box box;
    Range levels;
    Range xs;
    double xOf(double value) const { return box.x + (value - xs.lo) / xs.span() * box.w; }
    double yOf(double level) const { return box.y + (levels.hi - level) / levels.span() * box.h; }
    double bottom() const { return box.y + box.h; }
};

// The cell's card with the trial's title, its note and its flags.
void cellHeading(std::string& out, const TrialStaircase& trial, Box cell, bool ownAxis) {
    out += "<rect x=\"2\" y=\"2\" width=\"" + coord(cell.w - 4) + "\" height=\"" + coord(cell.h - 4) +
           "\" rx=\"4\" fill=\"#fcfcfc\" stroke=\"#d0d0d0\"/>\n";
    text(out, 10, 17, escapeXml(plotTitle(trial)), "font-size=\"13\" font-weight=\"bold\"");
    text(out, 10, 32, escapeXml(plotNote(trial, ownAxis)), "font-size=\"11\" fill=\"#444444\"");
    if (const std::string flags = plotFlags(trial); !flags.empty())
        text(out, 10, 46, escapeXml(flags),
             std::string("class=\"flags\" font-size=\"11\" fill=\"") + kFlagColour + "\"");
}

// Grid, ticks and their labels, the frame and the axis titles.
void gridAndAxes(std::string& out, const PlotArea& plot, double xStep, PlotXAxis x) {
    const Box& area = plot.box;
    const double bottom = plot.bottom();
    const double levelStep = niceStep(plot.levels.span(), 5);
    for (double tick : ticksIn(plot.levels, levelStep)) {
        const double y = plot.yOf(tick);
        line(out, area.x, y, area.x + area.w, y,
             std::string("stroke=\"") + (tick == 0.0 ? "#bbbbbb" : kGridColour) + "\"");
        line(out, area.x - 4, y, area.x, y, std::string("stroke=\"") + kAxisColour + "\"");
        text(out, area.x - 6, y + 3.5, label(tick, decimalsFor(levelStep)), "font-size=\"10\" text-anchor=\"end\"");
    }
    for (double tick : ticksIn(plot.xs, xStep)) {
        const double xAt = plot.xOf(tick);
        line(out, xAt, area.y, xAt, bottom, std::string("stroke=\"") + kGridColour + "\"");
        line(out, xAt, bottom, xAt, bottom + 4, std::string("stroke=\"") + kAxisColour + "\"");
        text(out, xAt, bottom + 14, label(tick, decimalsFor(xStep)), "font-size=\"10\" text-anchor=\"middle\"");
    }
    out += "<rect x=\"" + coord(area.x) + "\" y=\"" + coord(area.y) + "\" width=\"" + coord(area.w) + "\" height=\"" +
           coord(area.h) + "\" fill=\"none\" stroke=\"" + kAxisColour + "\"/>\n";
    text(out, area.x + area.w / 2, bottom + 27, x == PlotXAxis::steps ? "step number" : "t (s)",
         "font-size=\"11\" text-anchor=\"middle\"");
    out += "<text transform=\"translate(16," + coord(area.y + area.h / 2) +
           ") rotate(-90)\" font-size=\"11\" text-anchor=\"middle\">level L</text>\n";
}

// The staircase: each level held until the next record, and the last level within the trial held to
// the trial's end (on the time axis, when it is known). Records made after the trial had ended
// follow in grey from there; the summary does not count them.
void staircasePaths(std::string& out, const TrialStaircase& trial, const PlotArea& plot, PlotXAxis x) {
    const std::vector<ResultsRecord>& records = trial.records;
    auto recordX = [&](std::size_t i) { return plot.xOf(xValue(trial, i, x)); };
    auto steps = [&](std::size_t from, std::size_t to, double startX) {
        std::string path = "M";
        path.append(coord(startX)).append(",").append(coord(plot.yOf(records[from].level)));
        for (std::size_t i = from + 1; i < to; ++i) {
            path.append("H").append(coord(recordX(i))).append("V").append(coord(plot.yOf(records[i].level)));
        }
        return path;
    };
    const std::size_t inside = std::max<std::size_t>(trial.inTrialRecords, 1);
    out += "<path class=\"staircase\" d=\"" + steps(0, inside, recordX(0)) + "\" fill=\"none\" stroke=\"" +
           kLineColour + "\" stroke-width=\"1.6\" stroke-linejoin=\"round\"/>\n";
    // The last level stays on the subject's screen until the trial ends, though no record says so.
    double heldTo = recordX(inside - 1);
    const std::optional<double> end = x == PlotXAxis::time ? trialEndSeconds(trial) : std::nullopt;
    if (end && plot.xOf(*end) > heldTo) {
        const std::string y = coord(plot.yOf(records[inside - 1].level));
        out += "<path class=\"to-trial-end\" d=\"M" + coord(heldTo) + "," + y + "H" + coord(plot.xOf(*end)) +
               "\" fill=\"none\" stroke=\"" + kLineColour + "\" stroke-width=\"1.6\"/>\n";
        heldTo = plot.xOf(*end);
    }
    if (inside < records.size()) {
        out += "<path class=\"after-trial\" d=\"" + steps(inside - 1, records.size(), heldTo) +
               "\" fill=\"none\" stroke=\"" + kAfterTrialColour + "\" stroke-width=\"1.2\" stroke-dasharray=\"3 3\"/>\n";
    }
    circle(out, recordX(0), plot.yOf(records[0].level), 2.5, std::string("fill=\"") + kLineColour + "\"");
}

// Reversals at the corner where the subject turned; the ones averaged for the threshold filled.
void reversalMarks(std::string& out, const TrialStaircase& trial, const PlotArea& plot, PlotXAxis x) {
    const std::size_t firstAveraged =
        trial.threshold ? trial.reversals.size() - static_cast<std::size_t>(trial.thresholdReversals)
                        : trial.reversals.size();
    for (std::size_t i = 0; i < trial.reversals.size(); ++i) {
        const StaircaseReversal& reversal = trial.reversals[i];
        circle(out, plot.xOf(xValue(trial, reversal.recordIndex, x)), plot.yOf(reversal.level), 3.5,
               std::string("class=\"reversal\" stroke=\"") + kReversalColour + "\" stroke-width=\"1.3\" fill=\"" +
                   (i >= firstAveraged ? kReversalColour : "white") + "\"");
    }
}

void plotTrial(std::string& out, const TrialStaircase& trial, Box cell, Range levels, Range xs, PlotXAxis x,
               bool ownAxis) {
    const Box area{kPlotLeft, kPlotTop, cell.w - kPlotLeft - kPlotRightGap, cell.h - kPlotTop - kPlotBottomGap};
    // The x axis ends on a tick, so that the last record does not sit on the frame; steps are counted
    // in whole numbers.
    double xStep = niceStep(xs.span(), area.w > 400 ? 10 : 6);
    if (x == PlotXAxis::steps) xStep = std::max(1.0, std::floor(xStep));
    xs.hi = std::ceil(xs.hi / xStep - 1e-9) * xStep;
    const PlotArea plot{area, levels, xs};

    out += "<g class=\"trial\" id=\"trial-" + std::to_string(trial.trial) + "\" transform=\"translate(" +
           coord(cell.x) + "," + coord(cell.y) + ")\">\n";
    cellHeading(out, trial, cell, ownAxis);
    gridAndAxes(out, plot, xStep, x);
    if (trial.threshold) {
        line(out, area.x, plot.yOf(*trial.threshold), area.x + area.w, plot.yOf(*trial.threshold),
             std::string("class=\"threshold\" stroke=\"") + kThresholdColour +
                 "\" stroke-width=\"1.5\" stroke-dasharray=\"6 3\"");
    }
    staircasePaths(out, trial, plot, x);
    reversalMarks(out, trial, plot, x);
    out += "</g>\n";
}

// last: how many of the last reversals make the threshold (the study's rule).
void legend(std::string& out, double x, double y, int last) {
    auto item = [&](const std::string& glyph, const std::string& caption) {
        out += glyph;
        text(out, x + 26, y + 4, caption, "font-size=\"12\"");
        x += 26 + 6.6 * static_cast<double>(caption.size()) + 22;
    };
    item("<path d=\"M" + coord(x) + "," + coord(y + 5) + "h8v-10h12\" fill=\"none\" stroke=\"" + kLineColour +
             "\" stroke-width=\"1.6\"/>\n",
         "level L, held until the next record and to the trial's end");
    std::string after;
    line(after, x, y, x + 20, y, std::string("stroke=\"") + kAfterTrialColour + "\" stroke-dasharray=\"3 3\"");
    item(after, "after the trial's end, not counted");
    std::string open;
    circle(open, x + 10, y, 3.5, std::string("stroke=\"") + kReversalColour + "\" stroke-width=\"1.3\" fill=\"white\"");
    item(open, "reversal");
    std::string filled;
    circle(filled, x + 10, y, 3.5, std::string("stroke=\"") + kReversalColour + "\" fill=\"" + kReversalColour + "\"");
    item(filled, "last " + std::to_string(last) + " reversals");
    std::string threshold;
    line(threshold, x, y, x + 20, y,
         std::string("stroke=\"") + kThresholdColour + "\" stroke-width=\"1.5\" stroke-dasharray=\"6 3\"");
    item(threshold, "thr: mean level of the last " + std::to_string(last) + " reversals");
    item("", "step: first coarse step");
}

}  // namespace

std::string escapeXml(std::string_view text) {
    static constexpr const char* kReplacement = "\xEF\xBF\xBD";
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            switch (c) {
                case '&': out += "&amp;"; break;
                case '<': out += "&lt;"; break;
                case '>': out += "&gt;"; break;
                case '"': out += "&quot;"; break;
                case '\'': out += "&apos;"; break;
                default: out += (c < 0x20 || c == 0x7f) ? kReplacement : std::string(1, static_cast<char>(c));
            }
            ++i;
            continue;
        }
        // A well-formed UTF-8 sequence is copied; anything else becomes one replacement character per byte.
        std::size_t length = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
        bool valid = length > 0 && i + length <= text.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            valid = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
        }
        if (valid && length >= 3) {
            unsigned char second = static_cast<unsigned char>(text[i + 1]);
            if ((c == 0xE0 && second < 0xA0) || (c == 0xED && second > 0x9F) || (c == 0xF0 && second < 0x90) ||
                (c == 0xF4 && second > 0x8F)) {
                valid = false;  // overlong, surrogate or beyond U+10FFFF
            }
            if (c == 0xEF && second == 0xBF && static_cast<unsigned char>(text[i + 2]) >= 0xBE) {
                valid = false;  // U+FFFE and U+FFFF are not XML characters
            }
        }
        if (valid) {
            out.append(text.substr(i, length));
            i += length;
        } else {
            out += kReplacement;
            ++i;
        }
    }
    return out;
}

std::string staircaseSvg(const SubjectStaircases& subject, const StaircasePlotOptions& options) {
    return staircaseSvg(subject.subjectId, subject.sequence, subject.trials, options, subject.runNotes);
}

std::string staircaseSvg(std::string_view subjectId, int sequence, const std::vector<TrialStaircase>& trials,
                         const StaircasePlotOptions& options, const std::vector<std::string>& runNotes) {
    // A training trial at the start gets a double-width row of its own; the rest fill rows of four.
    bool trainingRow = !trials.empty() && isTraining(trials.front());
    std::size_t gridTrials = trials.size() - (trainingRow ? 1 : 0);
    std::size_t rows = (trainingRow ? 1 : 0) + (gridTrials + kColumns - 1) / kColumns;
    const double headerHeight = kHeaderHeight + kRunNoteHeight * static_cast<double>(runNotes.size());
    double pageHeight = headerHeight + std::max<std::size_t>(rows, 1) * kCellHeight + 10;

    const PlotXAxis x = options.x;
    const Range sharedLevels = levelRange(trials);
    // A staircase that would fill less than a quarter of the shared axis gets its own.
    auto ownAxis = [&](const TrialStaircase& trial) {
        return options.levelAxes == PlotLevelAxes::shared &&
               levelSpread(trial) < kOwnAxisBelowShare * sharedLevels.span();
    };
    auto levelsOf = [&](const TrialStaircase& trial) {
        return options.levelAxes == PlotLevelAxes::perTrial || ownAxis(trial) ? levelRange({&trial, 1}) : sharedLevels;
    };
    // Test trials share one x span (at least a clip's length); a training trial has its own.
    const double minX = x == PlotXAxis::steps ? kMinSteps : kMinTrainingSeconds;
    double testX = x == PlotXAxis::steps ? kMinSteps : kTestTrialSeconds;
    for (const TrialStaircase& trial : trials) {
        if (!isTraining(trial)) testX = std::max(testX, lastXWithEnd(trial, x));
    }

    std::string title = "Subject " + std::string(subjectId) + " " + kEmDash + " sequence " + std::to_string(sequence);
    std::string out = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + coord(kPageWidth) + "\" height=\"" +
                      coord(pageHeight) + "\" viewBox=\"0 0 " + coord(kPageWidth) + " " + coord(pageHeight) +
                      "\" font-family=\"DejaVu Sans, Arial, Helvetica, sans-serif\">\n";
    out += "<title>" + escapeXml(title) + "</title>\n";
    out += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    std::size_t records = 0;
    for (const TrialStaircase& trial : trials) records += trial.records.size();
    text(out, kMargin, 30,
         // Renderers drop a tspan's leading white space, even no-break spaces: the gap is a shift
         // (dx) and the separator a visible dot.
         escapeXml(title) + " <tspan dx=\"6\" font-size=\"13\" font-weight=\"normal\" fill=\"#555555\">" +
             kTitleSeparator +
             counted(trials.size(), "trial") + ", " + counted(records, "record") + "</tspan>",
         "class=\"page-title\" font-size=\"20\" font-weight=\"bold\"");
    for (std::size_t i = 0; i < runNotes.size(); ++i)
        text(out, kMargin, 50 + kRunNoteHeight * static_cast<double>(i), escapeXml(runNotes[i]),
             std::string("class=\"run-note\" font-size=\"13\" fill=\"") + kFlagColour + "\"");
    legend(out, kMargin + 4, headerHeight - 36, trials.empty() ? kThresholdReversals : trials.front().thresholdReversals);
    text(out, kMargin, headerHeight - 12, escapeXml(axesNote(options)),
         "class=\"axes-note\" font-size=\"12\" fill=\"#444444\"");
    if (trials.empty()) text(out, kMargin, headerHeight + 30, "No trial records.", "font-size=\"14\"");

    std::size_t slot = 0;
    for (std::size_t i = 0; i < trials.size(); ++i) {
        const TrialStaircase& trial = trials[i];
        if (i == 0 && trainingRow) {
            Range xs{0, std::max(minX, lastXWithEnd(trial, x))};
            plotTrial(out, trial, {kMargin, headerHeight, 2 * kCellWidth, kCellHeight}, levelsOf(trial), xs, x,
                      ownAxis(trial));
            continue;
        }
        double row = static_cast<double>((trainingRow ? 1 : 0) + slot / kColumns);
        double column = static_cast<double>(slot % kColumns);
        ++slot;
        Range xs{0, isTraining(trial) ? std::max(minX, lastXWithEnd(trial, x)) : testX};
        Box cell{kMargin + column * kCellWidth, headerHeight + row * kCellHeight, kCellWidth, kCellHeight};
        plotTrial(out, trial, cell, levelsOf(trial), xs, x, ownAxis(trial));
    }
    out += "</svg>\n";
    return out;
}

}  // namespace kova
