// The one reading of integer option values every program shares: the whole text a number within
// the option's range, as strtol reads it.
#include <gtest/gtest.h>

#include <optional>

#include "core/cli/CommandLine.h"
#include "core/cli/ScreenChoice.h"

namespace kova::cli {
namespace {

TEST(IntegerOption, TheWholeTextMustBeANumberInRange) {
    const struct {
        const char* text;
        std::optional<long> expected;
    } cases[] = {
        {"4000", 4000},   {"0", 0},       {"65535", 65535}, {"+7", 7},       {" 12", 12},
        {"", std::nullopt}, {"-1", std::nullopt}, {"65536", std::nullopt}, {"12x", std::nullopt},
        {"1 ", std::nullopt}, {"x", std::nullopt}, {"99999999999999999999999", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(integerIn(c.text, 0, 65535), c.expected) << '"' << c.text << '"';
    EXPECT_EQ(integerIn("-100000", -100000, 100000), -100000);
    EXPECT_EQ(integerIn("-100001", -100000, 100000), std::nullopt);
}

// --screen: a monitor's number or a point of the desktop inside it, and nothing else.
TEST(ScreenOption, ANumberOrAPoint) {
    const struct {
        const char* text;
        int number, x, y;  // number -2: refused
    } cases[] = {
        {"0", 0, 0, 0},        {"1", 1, 0, 0},         {"63", 63, 0, 0},      {"1920,0", -1, 1920, 0},
        {"-1280,0", -1, -1280, 0}, {"0,1080", -1, 0, 1080}, {"64", -2, 0, 0},   {"-1", -2, 0, 0},
        {"", -2, 0, 0},        {"1,", -2, 0, 0},       {",5", -2, 0, 0},      {"1,2,3", -2, 0, 0},
        {"x", -2, 0, 0},       {"1.5", -2, 0, 0},      {"1920x0", -2, 0, 0},
    };
    for (const auto& c : cases) {
        const std::optional<ScreenChoice> choice = screenChoice(c.text);
        if (c.number == -2) {
            EXPECT_FALSE(choice) << '"' << c.text << '"';
            continue;
        }
        ASSERT_TRUE(choice) << '"' << c.text << '"';
        EXPECT_EQ(choice->number, c.number) << '"' << c.text << '"';
        EXPECT_EQ(choice->x, c.x) << '"' << c.text << '"';
        EXPECT_EQ(choice->y, c.y) << '"' << c.text << '"';
    }
}

}  // namespace
}  // namespace kova::cli
