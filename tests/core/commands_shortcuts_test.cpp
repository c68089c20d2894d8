#include <gtest/gtest.h>

#include "core/commands/Shortcuts.h"

namespace kova {
namespace {

TEST(Shortcuts, KeysActWhereverTheFocusIs) {
    using K = ShortcutKey;
    using A = ShortcutAction;
    using F = ShortcutFocus;
    struct Case {
        KeyPress press;
        bool experiment;
        F focus;
        bool runStarted;
        A action;
    } cases[] = {
        {{K::pageUp}, false, F::other, false, A::coarseUp},
        {{K::pageDown}, false, F::other, false, A::coarseDown},
        {{K::pageUp, true}, false, F::other, false, A::fineUp},
        {{K::pageDown, true}, true, F::subjectField, true, A::fineDown},
        {{K::pageUp, false, true}, false, F::other, false, A::none},  // Shift+Page Up selects text in views
        {{K::pageDown, false, false, true}, true, F::other, false, A::none},
        {{K::f5}, true, F::other, false, A::proceed},
        {{K::f5}, true, F::proceedButton, true, A::proceed},
        {{K::f5}, false, F::other, false, A::none},  // no Proceed outside experiment mode
        {{K::f6}, true, F::other, false, A::checkSetup},
        {{K::f6}, true, F::subjectField, true, A::checkSetup},
        {{K::f6, true}, true, F::other, false, A::none},
        {{K::f6}, false, F::other, false, A::none},  // the set-up check is the experiment panel's
        {{K::enter, true}, true, F::other, false, A::proceed},
        {{K::enter, true}, true, F::subjectField, true, A::proceed},
        // Enter in a subject field presses Proceed only before the run's first trial.
        {{K::enter}, true, F::subjectField, false, A::proceed},
        {{K::enter}, true, F::subjectField, true, A::none},
        // Enter or Space on a focused button presses that button, except Proceed during the run.
        {{K::enter}, true, F::other, true, A::none},
        {{K::enter}, true, F::proceedButton, false, A::none},
        {{K::enter}, true, F::proceedButton, true, A::swallow},
        {{K::space}, true, F::proceedButton, true, A::swallow},
        {{K::space}, true, F::proceedButton, false, A::none},
        {{K::space}, true, F::other, true, A::none},
        {{K::enter}, false, F::subjectField, false, A::none},
        {{K::other, true}, true, F::subjectField, false, A::none},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shortcutFor(c.press, c.experiment, c.focus, c.runStarted), c.action)
            << int(c.press.key) << c.press.ctrl << c.press.shift << c.press.alt << c.experiment << int(c.focus)
            << c.runStarted;
}

}  // namespace
}  // namespace kova
