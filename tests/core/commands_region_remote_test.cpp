/*
 * Table tests for the two text parsers and for how edited region fields choose the partial mode.
 * applyRegionFields compares parsed values with those stored in the state, so what counts is a
 * changed number, not changed text.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/commands/RegionFields.h"
#include "core/commands/RemoteMessage.h"

namespace kova {
namespace {

TEST(RegionFields, ParsesLikeStrtoulOfThirtyTwoBits) {
    // Negative text wraps modulo 2^32, so "-4294967295" gives 1, while a value too large saturates
    // at 4294967295, which reads as -1 whatever its sign. The literal "5\0" "7" is split because
    // \07 would be a single escape.
    const struct {
        std::string text;
        int32_t expected;
    } cases[] = {
        {"7abc", 7},         {"abc", 0},       {"-2", -2},          {"  12", 12},
        {"+5", 5},           {"", 0},          {"-", 0},            {"- 3", 0},
        {"\t9", 9},          {"4294967295", -1}, {"4294967296", -1}, {"99999999999", -1},
        {"-3", -3},          {"2147483648", INT32_MIN},             {"-4294967295", 1},
        {"-99999999999", -1}, {std::string(400, '9'), -1},           {"0012", 12},
        {"12 34", 12},       {std::string("5\0" "7", 3), 5},
    };
    for (const auto& c : cases) EXPECT_EQ(parseRegionField(c.text), c.expected) << '"' << c.text << '"';
}

TEST(RegionFields, ChangedCornerFieldsSelectTheCornerRingWins) {
    const struct {
        const char *y, *x, *width;
        int selection;
        RegionRadio radio;
        int32_t mode;
    } cases[] = {
        {"0", "0", "0", 3, RegionRadio::unchanged, 1},  // choice alone keeps the mode
        {"5", "0", "0", 3, RegionRadio::corner, 3},
        {"0", "7x", "0", 2, RegionRadio::corner, 2},
        {"0", "0", "4", 2, RegionRadio::ring, 4},
        {"5", "5", "4", 2, RegionRadio::ring, 4},
        {"00", " 0", "zero", 3, RegionRadio::unchanged, 1},  // new text, same values
    };
    for (const auto& c : cases) {
        EnhancementState s;
        // Starts at 1, unlike the 2, 3 and 4 that a changed field gives, so an untouched mode is
        // visible.
        s.partialMode = 1;
        EXPECT_EQ(applyRegionFields(s, c.y, c.x, c.width, c.selection), c.radio) << c.y << "|" << c.x << "|" << c.width;
        EXPECT_EQ(s.partialMode, c.mode) << c.y << "|" << c.x << "|" << c.width;
    }
}

TEST(RegionFields, ClearingTheWidthGivesZeroAndRingMode) {
    EnhancementState s;
    s.ringWidth = 6;
    EXPECT_EQ(applyRegionFields(s, "0", "0", "", 0), RegionRadio::ring);
    EXPECT_EQ(s.ringWidth, 0);
    EXPECT_EQ(s.partialMode, 4);
    // The empty width again parses to 0, now equal to the stored value, so the ring no longer wins
    // and the changed x selects the corner.
    EXPECT_EQ(applyRegionFields(s, "0", "12", "", 2), RegionRadio::corner);
    EXPECT_EQ(s.splitX, 12);
    EXPECT_EQ(s.partialMode, 2);
}

TEST(RemoteMessage, MarksAndIgnoreMark) {
    using A = RemoteAction;
    // Only bytes before the first NUL count, so " 01 " after one does not suppress C+. Such
    // entries give their length explicitly, since a plain literal would end at the NUL.
    const struct {
        std::string bytes;
        RemoteAction expected;
    } cases[] = {
        {"C+", A::stepUp},
        {"C-", A::stepDown},
        {"xx C+ yy\n", A::stepUp},
        {" 01 C+", A::none},
        {"C- 01 ", A::none},
        {"C-C+", A::stepUp},  // both marks: up is tested first
        {"c+", A::none},
        {"c-", A::none},
        {"C +", A::none},
        {"", A::none},
        {"01 C-", A::stepDown},  // the ignore mark needs both spaces
        {std::string("\0C+", 3), A::none},
        {std::string("C-\0C+", 5), A::stepDown},
        {std::string("C+\0 01 ", 7), A::stepUp},
        {"C", A::none},
        {"+", A::none},
    };
    for (const auto& c : cases) EXPECT_EQ(parseRemoteMessage(c.bytes), c.expected) << '"' << c.bytes << '"';
}

}  // namespace
}  // namespace kova
