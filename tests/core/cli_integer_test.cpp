// The one reading of integer option values every program shares: the whole text a number within
// the option's range, as strtol reads it.
#include <gtest/gtest.h>

#include <optional>

#include "core/cli/CommandLine.h"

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

}  // namespace
}  // namespace kova::cli
