/*
 * Reads a monitor choice in one of two forms, told apart by the first comma, with integerIn
 * checking each number.
 */
#include "core/cli/ScreenChoice.h"

#include <cstring>
#include <string>

#include "core/cli/CommandLine.h"

namespace kova::cli {

std::optional<ScreenChoice> screenChoice(const char* text) {
    ScreenChoice choice;
    const char* comma = std::strchr(text, ',');
    if (!comma) {
        const std::optional<long> number = integerIn(text, 0, 63);
        if (!number) return std::nullopt;
        choice.number = static_cast<int>(*number);
        return choice;
    }
    // Copied out because integerIn accepts nothing after the digits. "1920,0" gives x 1920 and y 0
    // with number still -1; "1,2,3" fails on "2,3".
    const std::string first(text, comma);
    const std::optional<long> x = integerIn(first.c_str(), -100000, 100000);
    const std::optional<long> y = integerIn(comma + 1, -100000, 100000);
    if (!x || !y) return std::nullopt;
    choice.x = static_cast<int>(*x);
    choice.y = static_cast<int>(*y);
    return choice;
}

}  // namespace kova::cli
