// The SVG page of staircase plots: well-formed XML whatever the subject typed, one plot per trial
// with its title, reversals marked and the threshold drawn where there is one.

#include "analysis/ResultsFile.h"
#include "analysis/StaircasePlot.h"
#include "analysis/StaircaseSummary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace kova {
namespace {

std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Checks the basics of well-formed XML: elements nest and close, attribute values are quoted and
// hold no '<', and every '&' starts an entity. Returns what is wrong, or an empty text.
std::string xmlProblem(const std::string& xml) {
    std::vector<std::string> open;
    std::size_t i = 0;
    while (i < xml.size()) {
        if (xml[i] == '&') {
            std::size_t end = xml.find(';', i);
            std::string entity = end == std::string::npos ? "" : xml.substr(i, end - i + 1);
            if (entity != "&amp;" && entity != "&lt;" && entity != "&gt;" && entity != "&quot;" && entity != "&apos;") {
                return "bare & at " + std::to_string(i);
            }
        }
        if (xml[i] != '<') {
            ++i;
            continue;
        }
        bool closing = xml.compare(i, 2, "</") == 0;
        std::size_t nameStart = i + (closing ? 2 : 1);
        std::size_t nameEnd = xml.find_first_of(" >/\n", nameStart);
        std::string name = xml.substr(nameStart, nameEnd - nameStart);
        // Find the tag's end outside quoted attribute values.
        std::size_t j = nameEnd;
        char quote = 0;
        for (; j < xml.size(); ++j) {
            if (quote) {
                if (xml[j] == '<') return "'<' inside an attribute of <" + name + ">";
                if (xml[j] == quote) quote = 0;
            } else if (xml[j] == '"' || xml[j] == '\'') {
                quote = xml[j];
            } else if (xml[j] == '>') {
                break;
            }
        }
        if (j >= xml.size()) return "unterminated <" + name;
        if (closing) {
            if (open.empty() || open.back() != name) {
                return "</" + name + "> does not close " + (open.empty() ? "" : open.back());
            }
            open.pop_back();
        } else if (xml[j - 1] != '/') {
            open.push_back(name);
        }
        i = j + 1;
    }
    return open.empty() ? "" : "<" + open.back() + "> not closed";
}

ResultsFile parsed(std::string_view text) {
    ResultsRead read = parseResultsText(text);
    EXPECT_TRUE(read.ok()) << read.error->text();
    return read.file;
}

std::vector<TrialStaircase> threeTrials() {
    ResultsFile file = parsed(
        "sID=x\nsequence=5\n"
        "n=1,v=10,t=2,l=0.000000,ring=yes,video_type=training\n"
        "n=1,v=10,t=3120,l=2.000000,ring=yes,video_type=training\n"
        "n=1,v=10,t=6120,l=0.000000,ring=yes,video_type=training\n"
        "n=2,v=21,t=4,l=-20.000000,ring=no,video_type=low_action\n"
        "n=2,v=21,t=2400,l=-17.000000,ring=no,video_type=low_action\n"
        "n=2,v=21,t=4800,l=-14.000000,ring=no,video_type=low_action\n"
        "n=2,v=21,t=7000,l=-17.000000,ring=no,video_type=low_action\n"
        "n=2,v=21,t=9000,l=-15.000000,ring=no,video_type=low_action\n"
        "n=2,v=21,t=9900,l=-17.000000,ring=no,video_type=low_action\n"
        "n=2,v=21,t=12500,l=-16.900000,ring=no,video_type=low_action\n"
        "n=3,v=22,t=3,l=60.000000,ring=yes,video_type=dark\n");
    return summariseStaircases(file);
}

TEST(StaircasePlot, PageIsWellFormedWithOnePlotPerTrial) {
    std::vector<TrialStaircase> trials = threeTrials();
    std::string svg = staircaseSvg("P07", 5, trials);

    EXPECT_EQ(svg.rfind("<svg xmlns=\"http://www.w3.org/2000/svg\"", 0), 0u);
    EXPECT_EQ(xmlProblem(svg), "");
    EXPECT_EQ(count(svg, "<g class=\"trial\""), 3u);
    EXPECT_NE(svg.find("Subject P07 \u2014 sequence 5"), std::string::npos);
    EXPECT_NE(svg.find(">Trial 1 \u2014 video 10 (training, ring)<"), std::string::npos);
    EXPECT_NE(svg.find(">Trial 2 \u2014 video 21 (low_action, plain)<"), std::string::npos);
    EXPECT_NE(svg.find(">Trial 3 \u2014 video 22 (dark, ring)<"), std::string::npos);
    // Trial 1 turns once, trial 2 three times (its last step is fine, no turn); neither has four
    // reversals for a threshold.
    EXPECT_EQ(count(svg, "class=\"reversal\""), 4u);
    EXPECT_EQ(count(svg, "class=\"threshold\""), 0u);
    EXPECT_NE(svg.find("start \u221220 \u00b7 step 3"), std::string::npos);
    // Axes: tick labels and both axis labels in every plot.
    EXPECT_EQ(count(svg, ">t (s)</text>"), 3u);
    EXPECT_EQ(count(svg, ">level L</text>"), 3u);
}

TEST(StaircasePlot, SubjectIdIsEscaped) {
    std::string svg = staircaseSvg("A&B <script> \"q\" 'x' \x01 M\xC3\xBCller \xFC", 1, threeTrials());

    EXPECT_EQ(xmlProblem(svg), "");
    EXPECT_EQ(svg.find("<script>"), std::string::npos);
    EXPECT_NE(svg.find("A&amp;B &lt;script&gt; &quot;q&quot; &apos;x&apos; \uFFFD M\u00fcller \uFFFD"),
              std::string::npos);
}

TEST(StaircasePlot, EscapeReplacesWhatXmlCannotHold) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain", "plain"},
        {"a<b>&c", "a&lt;b&gt;&amp;c"},
        {"M\xC3\xBCller \xE2\x80\x94 \xF0\x9F\x98\x80", "M\xC3\xBCller \xE2\x80\x94 \xF0\x9F\x98\x80"},
        {"\x01\t\x7f", "\uFFFD\uFFFD\uFFFD"},
        {"\xFC", "\uFFFD"},                            // a Latin-1 byte
        {"ab\xC3", "ab\uFFFD"},                        // cut inside a character
        {"\xC0\xAF", "\uFFFD\uFFFD"},                  // overlong
        {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},        // a surrogate
        {"\xEF\xBF\xBF", "\uFFFD\uFFFD\uFFFD"},        // U+FFFF is not an XML character
    };
    for (const auto& [input, expected] : cases) EXPECT_EQ(escapeXml(input), expected) << input;
}

TEST(StaircasePlot, AbsurdLevelsStillGiveAPage) {
    // Levels so large that a tick step is below the spacing of doubles there.
    ResultsFile file = parsed(
        "sID=x\nsequence=1\n"
        "n=2,v=21,t=0,l=100000000000000000000000,ring=no,video_type=low_action\n"
        "n=2,v=21,t=1000,l=100000000000000020000000,ring=no,video_type=low_action\n"
        "n=3,v=22,t=0,l=-1e300,ring=no,video_type=low_action\n"
        "n=3,v=22,t=2147483647,l=1e300,ring=no,video_type=low_action\n");
    std::string svg = staircaseSvg(file.subjectId, file.sequence, summariseStaircases(file));
    EXPECT_EQ(xmlProblem(svg), "");
    EXPECT_EQ(count(svg, "<g class=\"trial\""), 2u);
}

TEST(StaircasePlot, AFileWithoutTrialsStillGivesAPage) {
    std::string svg = staircaseSvg("P07", 1, {});
    EXPECT_EQ(xmlProblem(svg), "");
    EXPECT_EQ(count(svg, "<g class=\"trial\""), 0u);
    EXPECT_NE(svg.find("No trial records."), std::string::npos);
}

// The page title's parts stay apart in every renderer: no separator made of white space alone.
TEST(StaircasePlot, TitleSeparatorsAreVisible) {
    std::string svg = staircaseSvg("S01 <pilot> & \"A\"", 5, threeTrials());
    EXPECT_EQ(xmlProblem(svg), "");
    const std::size_t title = svg.find("class=\"page-title\"");
    ASSERT_NE(title, std::string::npos);
    const std::string line = svg.substr(title, svg.find("</text>", title) - title);
    EXPECT_NE(line.find(">Subject S01 &lt;pilot&gt; &amp; &quot;A&quot; \u2014 sequence 5 <tspan dx=\""),
              std::string::npos)
        << line;
    // The tspan starts with a visible separator, not with white space a renderer may drop.
    EXPECT_NE(line.find("\">\u00b7\u00a03 trials, 11 records</tspan>"), std::string::npos) << line;
    EXPECT_NE(svg.find("<title>Subject S01 &lt;pilot&gt; &amp; &quot;A&quot; \u2014 sequence 5</title>"),
              std::string::npos);
}

// The elements of one trial's plot.
std::string trialPlot(const std::string& svg, int trial) {
    const std::size_t start = svg.find("id=\"trial-" + std::to_string(trial) + "\"");
    if (start == std::string::npos) return "";
    return svg.substr(start, svg.find("</g>", start) - start);
}

// Level tick labels of a plot (right-aligned texts), as numbers.
std::vector<double> levelTicks(const std::string& plot) {
    std::vector<double> ticks;
    const std::string marker = "text-anchor=\"end\">";
    for (std::size_t at = plot.find(marker); at != std::string::npos; at = plot.find(marker, at + 1)) {
        std::string label = plot.substr(at + marker.size(), plot.find('<', at) - at - marker.size());
        if (label.rfind("\u2212", 0) == 0) label.replace(0, 3, "-");
        ticks.push_back(std::stod(label));
    }
    return ticks;
}

// The d attribute of a plot's path of the given class; empty when there is none.
std::string pathOf(const std::string& plot, const std::string& pathClass) {
    const std::string marker = "class=\"" + pathClass + "\" d=\"";
    const std::size_t at = plot.find(marker);
    if (at == std::string::npos) return "";
    return plot.substr(at + marker.size(), plot.find('"', at + marker.size()) - at - marker.size());
}

// x coordinates of the staircase's record corners ("H<x>" in its path).
std::vector<double> cornerXs(const std::string& plot) {
    std::vector<double> xs;
    const std::size_t path = plot.find("class=\"staircase\" d=\"");
    const std::size_t end = plot.find('"', path + 21);
    for (std::size_t at = plot.find('H', path); at < end; at = plot.find('H', at + 1)) {
        xs.push_back(std::stod(plot.substr(at + 1)));
    }
    return xs;
}

TEST(StaircasePlot, OptionsChooseTheAxes) {
    const std::vector<TrialStaircase> trials = threeTrials();
    struct Case {
        const char* name;
        StaircasePlotOptions options;
        const char* xLabel;
        bool sharedLevels;
        bool evenCorners;  // records equally spaced: step numbers, not times
    };
    // Trials 2 (-20 to -14) and 3 (60 alone) are small on the axis all three share (-20 to 60): by
    // default each gets its own rather than being flattened.
    const Case cases[] = {
        {"default", {}, ">t (s)</text>", false, false},
        {"shared-all", {PlotLevelAxes::sharedAll, PlotXAxis::time}, ">t (s)</text>", true, false},
        {"per-trial levels", {PlotLevelAxes::perTrial, PlotXAxis::time}, ">t (s)</text>", false, false},
        {"steps", {PlotLevelAxes::sharedAll, PlotXAxis::steps}, ">step number</text>", true, true},
        {"both", {PlotLevelAxes::perTrial, PlotXAxis::steps}, ">step number</text>", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string svg = staircaseSvg("P07", 5, trials, c.options);
        EXPECT_EQ(xmlProblem(svg), "");
        EXPECT_EQ(count(svg, c.xLabel), 3u);

        const std::vector<double> ticks2 = levelTicks(trialPlot(svg, 2));
        const std::vector<double> ticks3 = levelTicks(trialPlot(svg, 3));
        ASSERT_FALSE(ticks2.empty());
        ASSERT_FALSE(ticks3.empty());
        if (c.sharedLevels) {
            EXPECT_EQ(ticks2, ticks3);
            EXPECT_LE(ticks2.front(), -20);
            EXPECT_GE(ticks2.back(), 60);
        } else {
            // Trial 2 goes from -20 to -14; trial 3 stays at 60.
            EXPECT_GE(ticks2.front(), -21);
            EXPECT_LE(ticks2.back(), -13);
            EXPECT_GE(ticks3.front(), 59);
            EXPECT_LE(ticks3.back(), 61);
        }

        // Trial 2's records come 2.4, 2.4, 2.2, 2.0, 0.9 and 2.6 s apart.
        const std::vector<double> xs = cornerXs(trialPlot(svg, 2));
        ASSERT_EQ(xs.size(), 6u);
        std::vector<double> gaps;
        for (std::size_t i = 1; i < xs.size(); ++i) gaps.push_back(xs[i] - xs[i - 1]);
        const auto [shortest, longest] = std::minmax_element(gaps.begin(), gaps.end());
        if (c.evenCorners) {
            EXPECT_NEAR(*shortest, *longest, 0.2);
        } else {
            EXPECT_GT(*longest, 2 * *shortest);
        }
    }
}

}  // namespace
}  // namespace kova

namespace kova {
namespace {

// A trial whose subject stepped on after the 120 s: the staircase's last step is the last record
// within the trial (its level then held to the trial's end), the later records follow greyed, and a
// page of one trial says "1 trial".
TEST(StaircasePlot, TrialEndsAtItsLastRecordWithinAndLaterRecordsAreGrey) {
    const std::vector<TrialStaircase> trials = summariseStaircases(parsed(
        "sID=x\nsequence=5\n"
        "n=2,v=21,t=4,l=-20.000000,ring=no,video_type=low_action\n"
        "n=2,v=21,t=60000,l=-17.000000,ring=no,video_type=low_action\n"
        "n=2,v=21,t=130000,l=-14.000000,ring=no,video_type=low_action\n"
        "n=2,v=21,t=140000,l=-17.000000,ring=no,video_type=low_action\n"));
    ASSERT_EQ(trials.size(), 1u);
    const std::string svg = staircaseSvg("x", 5, trials);
    EXPECT_EQ(xmlProblem(svg), "");
    EXPECT_NE(svg.find("1 trial, 4 records</tspan>"), std::string::npos);
    const std::string plot = trialPlot(svg, 2);
    EXPECT_EQ(cornerXs(plot).size(), 1u);  // the start and the one step within the trial
    EXPECT_EQ(count(plot, "class=\"after-trial\""), 1u);
    EXPECT_EQ(count(plot, "class=\"reversal\""), 0u);  // the turn at 140 s is after the end
    EXPECT_NE(plot.find("\u00b7 1 step \u00b7"), std::string::npos);
    // The grey goes on from where the trial's line ends, not over it.
    const std::string toEnd = pathOf(plot, "to-trial-end");
    const std::string after = pathOf(plot, "after-trial");
    ASSERT_FALSE(toEnd.empty());
    EXPECT_EQ(after.substr(1, after.find(',') - 1), toEnd.substr(toEnd.find('H') + 1)) << toEnd << " / " << after;
}

// The x position of an x-axis tick label of a plot.
double xTick(const std::string& plot, const std::string& label) {
    const std::size_t at = plot.find("text-anchor=\"middle\">" + label + "</text>");
    if (at == std::string::npos) return -1;
    const std::size_t x = plot.rfind("<text x=\"", at);
    return std::stod(plot.substr(x + 9));
}

// Each staircase runs to its trial's end, not to its last step: a test clip's 120 s, or the length
// the run record gives (a trial ended early); a training trial, which has no time limit, only when
// the run record says. The step-number axis has no time to run to.
TEST(StaircasePlot, EachStaircaseRunsToItsTrialsEnd) {
    std::vector<TrialStaircase> trials = summariseStaircases(parsed(
        "sID=x\nsequence=5\n"
        "n=1,v=10,t=2,l=0.000000,ring=yes,video_type=training\n"
        "n=1,v=10,t=3120,l=2.000000,ring=yes,video_type=training\n"
        "n=2,v=21,t=4,l=-20.000000,ring=no,video_type=low_action\n"
        "n=2,v=21,t=60000,l=-17.000000,ring=no,video_type=low_action\n"
        "n=3,v=22,t=3,l=60.000000,ring=yes,video_type=dark\n"
        "n=3,v=22,t=20000,l=57.000000,ring=yes,video_type=dark\n"));
    ASSERT_EQ(trials.size(), 3u);
    trials[2].durationSeconds = 45.2;
    const std::string svg = staircaseSvg("x", 5, trials);
    EXPECT_EQ(xmlProblem(svg), "");
    EXPECT_EQ(count(trialPlot(svg, 1), "to-trial-end"), 0u);
    for (const auto& [trial, endSeconds] : {std::pair{2, 120.0}, std::pair{3, 45.2}}) {
        SCOPED_TRACE(trial);
        const std::string plot = trialPlot(svg, trial);
        const std::string toEnd = pathOf(plot, "to-trial-end");
        ASSERT_FALSE(toEnd.empty()) << plot;
        // From the last step's corner, at its level, to the trial's end.
        EXPECT_NEAR(std::stod(toEnd.substr(1)), cornerXs(plot).back(), 0.05) << toEnd;
        const double x0 = xTick(plot, "0"), x120 = xTick(plot, "120");
        ASSERT_GT(x120, x0);
        EXPECT_NEAR(std::stod(toEnd.substr(toEnd.find('H') + 1)), x0 + endSeconds / 120 * (x120 - x0), 0.15) << toEnd;
    }
    trials[0].durationSeconds = 30.0;
    EXPECT_EQ(count(trialPlot(staircaseSvg("x", 5, trials), 1), "to-trial-end"), 1u) << "as the run record says";
    EXPECT_EQ(count(staircaseSvg("x", 5, trials, {PlotLevelAxes::shared, PlotXAxis::steps}), "to-trial-end"), 0u);
}

// The page says what its axes are, and what "own axis" in a plot's note means.
TEST(StaircasePlot, ThePageExplainsItsAxes) {
    const std::vector<TrialStaircase> trials = threeTrials();
    struct Case {
        StaircasePlotOptions options;
        const char* across;
        const char* up;
    };
    for (const Case& c : {
             Case{{}, "Across: seconds since the trial's start; each line runs to the trial's end.",
                  "on one axis shared by all plots, except those marked \u201cown axis\u201d: a staircase spanning "
                  "less than a quarter of the shared range is drawn on an axis fitted to its own levels."},
             Case{{PlotLevelAxes::sharedAll, PlotXAxis::steps}, "Across: the step number within the trial (0 is its start).",
                  "Up: level L, on one axis shared by all plots."},
             Case{{PlotLevelAxes::perTrial, PlotXAxis::time}, "Across: seconds", "each plot on an axis fitted to its own levels."},
         }) {
        const std::string svg = staircaseSvg("x", 5, trials, c.options);
        SCOPED_TRACE(c.across);
        ASSERT_EQ(count(svg, "class=\"axes-note\""), 1u);
        const std::size_t at = svg.find("class=\"axes-note\"");
        const std::string note = svg.substr(at, svg.find("</text>", at) - at);
        EXPECT_NE(note.find(escapeXml(c.across)), std::string::npos) << note;
        EXPECT_NE(note.find(escapeXml(c.up)), std::string::npos) << note;
        EXPECT_EQ(note.find("own axis") != std::string::npos, c.options.levelAxes == PlotLevelAxes::shared) << note;
    }
}

// The default shared axis: staircases of about the same size share it, one that would fill less than
// a quarter of it gets its own, and its note says so.
TEST(StaircasePlot, TheSharedAxisLeavesOutOnlySmallStaircases) {
    std::vector<TrialStaircase> trials = summariseStaircases(parsed(
        "sID=x\nsequence=1\n"
        "n=2,v=21,t=4,l=-20.000000,ring=no,video_type=low_action\n"
        "n=2,v=21,t=2400,l=40.000000,ring=no,video_type=low_action\n"
        "n=3,v=22,t=3,l=60.000000,ring=no,video_type=low_action\n"
        "n=3,v=22,t=2400,l=0.000000,ring=no,video_type=low_action\n"
        "n=4,v=31,t=3,l=60.000000,ring=no,video_type=hi_action\n"
        "n=4,v=31,t=2400,l=64.000000,ring=no,video_type=hi_action\n"
        "n=4,v=31,t=4800,l=62.000000,ring=no,video_type=hi_action\n"));
    const std::string svg = staircaseSvg("x", 1, trials);
    const std::vector<double> ticks2 = levelTicks(trialPlot(svg, 2));
    EXPECT_EQ(ticks2, levelTicks(trialPlot(svg, 3)));
    EXPECT_LE(ticks2.front(), -20);
    EXPECT_GE(ticks2.back(), 60);
    const std::vector<double> ticks4 = levelTicks(trialPlot(svg, 4));
    ASSERT_FALSE(ticks4.empty());
    EXPECT_GE(ticks4.front(), 59);
    EXPECT_LE(ticks4.back(), 65);
    EXPECT_EQ(count(trialPlot(svg, 4), "own axis"), 1u);
    EXPECT_EQ(count(trialPlot(svg, 2), "own axis"), 0u);
}

// A trial without a step says so; flags and the run's notes are written in red on the page.
TEST(StaircasePlot, NoStepsFlagsAndRunNotesAreSaid) {
    SubjectStaircases subject = summariseSubject(parsed(
        "sID=x\nsequence=1\n"
        "n=1,v=10,t=2,l=0.000000,ring=yes,video_type=training\n"
        "n=2,v=21,t=4,l=-20.000000,ring=no,video_type=low_action\n"
        "n=3,v=21,t=3,l=60.000000,ring=no,video_type=low_action\n"));
    const std::string svg = staircaseSvg(subject);
    EXPECT_EQ(xmlProblem(svg), "");
    EXPECT_NE(trialPlot(svg, 2).find("start \u221220 \u00b7 no steps"), std::string::npos) << trialPlot(svg, 2);
    EXPECT_EQ(svg.find("step ?"), std::string::npos);
    EXPECT_NE(trialPlot(svg, 3).find("class=\"flags\""), std::string::npos);
    EXPECT_NE(trialPlot(svg, 3).find("clip 21 also shown in trial 2"), std::string::npos);
    EXPECT_NE(trialPlot(svg, 3).find("clip 21 where sequence 1 has 22"), std::string::npos);
    EXPECT_EQ(trialPlot(svg, 1).find("class=\"flags\""), std::string::npos);
    EXPECT_EQ(count(svg, "class=\"run-note\""), 1u);
    EXPECT_NE(svg.find(">incomplete run: the results end at trial 3 of 17<"), std::string::npos);
}

}  // namespace
}  // namespace kova
