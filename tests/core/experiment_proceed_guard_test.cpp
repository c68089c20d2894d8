#include <gtest/gtest.h>

#include "core/experiment/ProceedGuard.h"

namespace kova {
namespace {

TEST(ProceedGuard, IgnoresPressesWhileStartingAndWithinASecond) {
    struct Case {
        const char* what;
        ProceedGuard guard;
        int64_t nowMs;
        ProceedPress press;
    } cases[] = {
        {"first press of the run", {}, 5, ProceedPress::accept},
        {"a double click", {false, 10000}, 10120, ProceedPress::ignoreRepeat},
        {"just under a second", {false, 10000}, 10999, ProceedPress::ignoreRepeat},
        {"a second later", {false, 10000}, 11000, ProceedPress::accept},
        {"a trial start under way", {true, 10000}, 60000, ProceedPress::ignoreWhileStarting},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(judgeProceedPress(c.guard, c.nowMs), c.press) << c.what;
        EXPECT_EQ(ignoredPressLine(c.press) == nullptr, c.press == ProceedPress::accept) << c.what;
    }
}

}  // namespace
}  // namespace kova
