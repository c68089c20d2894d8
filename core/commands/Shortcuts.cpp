/*
 * Turns one key press, with the mode, the focus and the state of the run, into a single action; it
 * keeps no state and performs nothing itself. Alt or Shift rules out every shortcut first, and
 * after that each key decides on its own what Ctrl means for it.
 */
#include "core/commands/Shortcuts.h"

namespace kova {

ShortcutAction shortcutFor(const KeyPress& press, bool experimentMode, ShortcutFocus focus, bool runStarted) {
    if (press.alt || press.shift) return ShortcutAction::none;
    const bool plain = !press.ctrl;
    switch (press.key) {
        case ShortcutKey::pageUp: return press.ctrl ? ShortcutAction::fineUp : ShortcutAction::coarseUp;
        case ShortcutKey::pageDown: return press.ctrl ? ShortcutAction::fineDown : ShortcutAction::coarseDown;
        case ShortcutKey::f5: return experimentMode && plain ? ShortcutAction::proceed : ShortcutAction::none;
        case ShortcutKey::f6: return experimentMode && plain ? ShortcutAction::checkSetup : ShortcutAction::none;
        case ShortcutKey::enter:
            if (!experimentMode) return ShortcutAction::none;
            if (press.ctrl) return ShortcutAction::proceed;
            if (focus == ShortcutFocus::subjectField && !runStarted) return ShortcutAction::proceed;
            // Swallowing waits for the first trial: before it, Enter on this button returns none
            // and so still reaches the button.
            if (focus == ShortcutFocus::proceedButton && runStarted) return ShortcutAction::swallow;
            return ShortcutAction::none;
        case ShortcutKey::space:
            return experimentMode && plain && focus == ShortcutFocus::proceedButton && runStarted
                       ? ShortcutAction::swallow
                       : ShortcutAction::none;
        case ShortcutKey::other: return ShortcutAction::none;
    }
    // Reached only by a value outside the enumeration, since each case above returns.
    return ShortcutAction::none;
}

}  // namespace kova
