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
        {"a double click", {false, 10000, {}}, 10120, ProceedPress::ignoreRepeat},
        {"just under a second", {false, 10000, {}}, 10999, ProceedPress::ignoreRepeat},
        {"a second later", {false, 10000, {}}, 11000, ProceedPress::accept},
        {"a trial start under way", {true, 10000, {}}, 60000, ProceedPress::ignoreWhileStarting},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(judgeProceedPress(c.guard, c.nowMs, false), c.press) << c.what;
        EXPECT_EQ(ignoredPressLine(c.press, 1).empty(), c.press == ProceedPress::accept) << c.what;
    }
}

// While a test trial runs, the first press only asks; a press of its own within 3 s of it ends the
// trial, while the first press's double click or key repeat (within 1 s) does not.
TEST(ProceedGuard, ARunningTestTrialEndsEarlyOnlyOnAConfirmingPress) {
    struct Case {
        const char* what;
        std::optional<int64_t> askedMs;
        int64_t nowMs;
        ProceedPress press;
    } cases[] = {
        {"the first press", {}, 50000, ProceedPress::askToEndEarly},
        {"its double click", 50000, 50120, ProceedPress::ignoreRepeatOfAsk},
        {"just under a second after it", 50000, 50999, ProceedPress::ignoreRepeatOfAsk},
        {"a second after it", 50000, 51000, ProceedPress::accept},
        {"three seconds after it", 50000, 53000, ProceedPress::accept},
        {"too late: asks again", 50000, 53001, ProceedPress::askToEndEarly},
        {"an ask from a clock before this one", 60000, 50000, ProceedPress::askToEndEarly},
    };
    for (const Case& c : cases) {
        const ProceedGuard guard{false, 10000, c.askedMs};
        EXPECT_EQ(judgeProceedPress(guard, c.nowMs, true), c.press) << c.what;
        // Once the trial is over by its timer, a press goes on at once, whatever was asked.
        EXPECT_EQ(judgeProceedPress(guard, c.nowMs, false), ProceedPress::accept) << c.what;
    }
    // The double-click rule of the last start still comes first.
    EXPECT_EQ(judgeProceedPress({false, 50000, {}}, 50500, true), ProceedPress::ignoreRepeat);
}

TEST(ProceedGuard, AskingAndAcceptingAreKept) {
    ProceedGuard guard;
    notePress(guard, ProceedPress::askToEndEarly, 40000);
    EXPECT_EQ(guard.earlyEndAskedMs, 40000);
    notePress(guard, ProceedPress::ignoreRepeatOfAsk, 40300);
    EXPECT_EQ(guard.earlyEndAskedMs, 40000);
    notePress(guard, ProceedPress::accept, 42000);
    EXPECT_EQ(guard.earlyEndAskedMs, std::nullopt);
    EXPECT_EQ(guard.lastAcceptedMs, 42000);
    EXPECT_EQ(ignoredPressLine(ProceedPress::askToEndEarly, 5),
              "Trial 5 is still running: press Proceed again within 3 s to end it early.\n");
}

}  // namespace
}  // namespace kova
