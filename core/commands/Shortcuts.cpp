#include "core/commands/Shortcuts.h"

namespace kova {

ShortcutAction shortcutFor(const KeyPress& press, bool experimentMode, bool focusInSubjectField) {
    if (press.alt || press.shift) return ShortcutAction::none;
    switch (press.key) {
        case ShortcutKey::pageUp: return press.ctrl ? ShortcutAction::fineUp : ShortcutAction::coarseUp;
        case ShortcutKey::pageDown: return press.ctrl ? ShortcutAction::fineDown : ShortcutAction::coarseDown;
        case ShortcutKey::f5:
            return experimentMode && !press.ctrl ? ShortcutAction::proceed : ShortcutAction::none;
        case ShortcutKey::f6:
            return experimentMode && !press.ctrl ? ShortcutAction::checkSetup : ShortcutAction::none;
        case ShortcutKey::enter:
            return experimentMode && (press.ctrl || focusInSubjectField) ? ShortcutAction::proceed
                                                                          : ShortcutAction::none;
        case ShortcutKey::other: return ShortcutAction::none;
    }
    return ShortcutAction::none;
}

}  // namespace kova
