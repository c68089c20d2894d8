#include <gtest/gtest.h>

#include "core/commands/Shortcuts.h"

namespace kova {
namespace {

TEST(Shortcuts, KeysActWhereverTheFocusIs) {
    using K = ShortcutKey;
    using A = ShortcutAction;
    struct Case {
        KeyPress press;
        bool experiment, inSubjectField;
        A action;
    } cases[] = {
        {{K::pageUp}, false, false, A::coarseUp},
        {{K::pageDown}, false, false, A::coarseDown},
        {{K::pageUp, true}, false, false, A::fineUp},
        {{K::pageDown, true}, true, true, A::fineDown},
        {{K::pageUp, false, true}, false, false, A::none},  // Shift+Page Up selects text in views
        {{K::pageDown, false, false, true}, true, false, A::none},
        {{K::f5}, true, false, A::proceed},
        {{K::f5}, false, false, A::none},  // no Proceed outside experiment mode
        {{K::f6}, true, true, A::checkSetup},
        {{K::f6}, false, false, A::none},  // the set-up check is the experiment panel's
        {{K::enter, true}, true, false, A::proceed},
        {{K::enter}, true, true, A::proceed},
        {{K::enter}, true, false, A::none},  // Enter on a focused button presses that button
        {{K::enter}, false, true, A::none},
        {{K::other, true}, true, true, A::none},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shortcutFor(c.press, c.experiment, c.inSubjectField), c.action)
            << int(c.press.key) << c.press.ctrl << c.press.shift << c.press.alt << c.experiment << c.inSubjectField;
}

}  // namespace
}  // namespace kova
