// The SVG page of staircase plots: well-formed XML whatever the subject typed, one plot per trial
// with its title, reversals marked and the threshold drawn where there is one.

#include "analysis/ResultsFile.h"
#include "analysis/StaircasePlot.h"
#include "analysis/StaircaseSummary.h"

#include <gtest/gtest.h>

#include <string>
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

std::vector<TrialStaircase> threeTrials() {
    ResultsFile file = parseResultsText(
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
    // Trial 1 turns once, trial 2 four times; only trial 2 has a threshold.
    EXPECT_EQ(count(svg, "class=\"reversal\""), 5u);
    EXPECT_EQ(count(svg, "class=\"threshold\""), 1u);
    EXPECT_NE(svg.find("start \u221220 \u00b7 step 3"), std::string::npos);
    EXPECT_NE(svg.find("thr \u221215.75"), std::string::npos);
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
    ResultsFile file = parseResultsText(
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

}  // namespace
}  // namespace kova
