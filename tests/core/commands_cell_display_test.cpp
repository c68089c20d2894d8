/*
 * Checks how a filter cell's code becomes what the editor shows, and how typed text becomes a
 * code. cellView takes the state, a code and the cell's position, and gives a radio choice, a
 * preview and sometimes a value text, or nothing when the code matches no rule. setCodeFromText
 * goes the other way and adds 5 to the typed number, the same offset cellView takes off again.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/commands/CellDisplay.h"

namespace kova {
namespace {

// One row sets the state and cell passed to cellView, then the three results expected from it.
struct ViewCase {
    double code;
    bool symbolic, zeroUnmodified, smoothed;
    double level;
    int u, v;
    CellRadio radio;
    const char* preview;
    const char* value;  // nullptr: no value text
};

TEST(CellDisplay, ViewTable) {
    using R = CellRadio;
    // In smoothed mode without symbols, a set code previews its number times L plus 1, with
    // negative results shown as zero. Code 7 holds 2, so at L 3 the preview is 7.00 while the
    // value text stays 2.00.
    const ViewCase cases[] = {
        {1.0, true, false, false, 1.0, 5, 5, R::one, "1", nullptr},
        {1.0, false, false, false, 1.0, 5, 5, R::one, "1.0", nullptr},
        {1.0, false, true, false, 1.0, 5, 5, R::one, "0", nullptr},
        {1.0, false, true, false, 1.0, 2, 0, R::one, "1.0", nullptr},  // inside the mask
        {1.0, false, true, false, 1.0, 2, 1, R::one, "0", nullptr},
        {1.0, true, true, false, 1.0, 5, 5, R::one, "1", nullptr},
        {2.0, true, false, false, -2.5, 0, 0, R::level, "L", nullptr},
        {2.0, false, false, false, -2.5, 0, 0, R::level, "2.5", nullptr},
        {3.0, true, false, false, 2.0, 0, 0, R::levelFactor, "LA", nullptr},
        {3.0, false, false, false, -2.0, 0, 0, R::levelFactor, "3.0", nullptr},  // abs(L) * 1.5
        {5.4, true, false, false, 1.0, 0, 0, R::set, "0.40", "0.40"},
        {5.4, false, false, false, 1.0, 0, 0, R::set, "0.40", "0.40"},
        {6.0, true, false, true, -2.0, 0, 0, R::set, "1.00*", "1.00"},
        {6.0, false, false, true, -2.0, 0, 0, R::set, "0.0", "1.00"},  // 1*(-2)+1 < 0
        {7.0, false, false, true, 3.0, 0, 0, R::set, "7.00", "2.00"},
        {5.0, false, false, true, -7.0, 0, 0, R::set, "1.00", "0.00"},
        {55.0, true, false, false, 1.0, 0, 0, R::set, "50.00", "50.00"},
    };
    for (const ViewCase& c : cases) {
        EnhancementState s;
        s.symbolicDisplay = c.symbolic;
        s.zeroUnmodified = c.zeroUnmodified;
        s.smoothedMode = c.smoothed;
        s.levelL = c.level;
        const auto view = cellView(s, c.code, c.u, c.v);
        // The view is dereferenced below, so an empty one has to end the test here.
        ASSERT_TRUE(view.has_value()) << c.code;
        EXPECT_EQ(view->radio, c.radio) << c.code;
        EXPECT_EQ(view->previewText, c.preview) << c.code << " symbolic " << c.symbolic;
        if (c.value)
            EXPECT_EQ(view->valueText, std::optional<std::string>(c.value)) << c.code;
        else
            EXPECT_FALSE(view->valueText.has_value()) << c.code;
    }
}

TEST(CellDisplay, CodesMatchingNoRuleLeaveTheDisplay) {
    EnhancementState s;
    // Codes 2 and 3 must match exactly, and set codes start at 5, so 4.999 falls in the gap.
    for (double code : {2.0000001, 4.0, 4.999, 0.0, -1.0, std::numeric_limits<double>::quiet_NaN(),
                        -std::numeric_limits<double>::infinity()})
        EXPECT_FALSE(cellView(s, code, 0, 0).has_value()) << code;
}

TEST(CellDisplay, LoadedExtremeValuesFormatWithoutOverflow) {
    for (bool symbolic : {true, false})
        for (bool smoothed : {true, false}) {
            EnhancementState s;
            s.symbolicDisplay = symbolic;
            s.smoothedMode = smoothed;
            s.levelL = 1e300;
            s.factorK = 1e300;
            // Infinity still counts as a set code, and L times K overflows to infinity here, yet
            // each case must give some text.
            for (double code : {1e300, std::numeric_limits<double>::infinity(), 2.0, 3.0}) {
                const auto view = cellView(s, code, 0, 0);
                ASSERT_TRUE(view.has_value());
                EXPECT_FALSE(view->previewText.empty());
            }
        }
    EnhancementState s;
    s.symbolicDisplay = false;
    // The limit of 50 belongs to typed text: cellView prints a larger loaded number in full.
    const auto huge = cellView(s, 1e300, 0, 0);
    EXPECT_EQ(huge->valueText->size(), 304u);  // 301 digits, point, two decimals
}

TEST(CellDisplay, SetCodeFromText) {
    // Numbers are clamped to 0 to 50 before 5 is added, so 75 gives 55 and -3 gives 5. Text that
    // is not wholly a decimal number gives 6, which stands for 1. The last row has a NUL inside,
    // so a reader that stopped there would wrongly accept the 3.
    const struct {
        std::string text;
        double code;
    } cases[] = {
        {"75", 55.0},   {"-3", 5.0},    {"abc", 6.0},  {"", 6.0},      {"1.5x", 6.0},  {" 2", 7.0},
        {"1e1", 15.0},  {"nan", 6.0},   {"NAN", 6.0},  {"inf", 6.0},   {"-inf", 6.0},  {"infinity", 6.0},
        {"0x10", 6.0},  {"0.4", 5.4},   {".5", 5.5},   {"5.", 10.0},   {"+3", 8.0},    {"2 ", 6.0},
        {".", 6.0},     {"-", 6.0},     {"1e", 6.0},   {"1e+2", 55.0}, {"1E-1", 5.1},  {"1e999", 55.0},
        {"-1e999", 5.0}, {"1e-999", 5.0}, {"50", 55.0}, {"0", 5.0},    {"1,5", 6.0},
        {std::string("3\0" "9", 3), 6.0},
    };
    for (const auto& c : cases) {
        const double code = setCodeFromText(c.text);
        // A NaN code would match no display rule, so the words for NaN must fall back to 6.
        EXPECT_FALSE(std::isnan(code)) << c.text;
        EXPECT_DOUBLE_EQ(code, c.code) << '"' << c.text << '"';
    }
}

}  // namespace
}  // namespace kova
