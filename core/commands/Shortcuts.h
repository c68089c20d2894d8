// The window-wide keyboard shortcuts: a 30-minute run is driven from the keyboard, wherever the
// focus is. Page Up / Page Down step L coarsely, with Ctrl finely; in experiment mode F5 or
// Ctrl+Enter presses Proceed, and so does Enter in the Subject ID or Subject No. field before the
// run's first trial (to start the run as the entries are typed). Once the run has started, a plain
// Enter never presses Proceed: not in those fields, and not on the focused Proceed button either
// (nor Space there), so that one stray key cannot end a trial. None of these keys edits text in a
// single-line field, so the shortcuts never fight a field being typed in. F6
// checks the set-up again (experiment mode).
#pragma once

#include "core/experiment/PreRunCheck.h"

namespace kova {

enum class ShortcutKey { pageUp, pageDown, f5, f6, enter, space, other };

struct KeyPress {
    ShortcutKey key = ShortcutKey::other;
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
};

// Where the focus is, as far as the shortcuts care.
enum class ShortcutFocus { other, subjectField, proceedButton };

enum class ShortcutAction {
    none,     // the key goes to the focused control
    coarseUp,
    coarseDown,
    fineUp,
    fineDown,
    proceed,
    swallow,  // the key does nothing at all (it would press Proceed by accident)
    checkSetup,
};

// What a key press anywhere in the control window does. runStarted: the first trial has started.
ShortcutAction shortcutFor(const KeyPress& press, bool experimentMode, ShortcutFocus focus, bool runStarted);

// Texts for tooltips and the README.
inline constexpr const char* kCoarseLevelKeys = "Page Up / Page Down";
inline constexpr const char* kFineLevelKeys = "Ctrl+Page Up / Ctrl+Page Down";
inline constexpr const char* kProceedKeys = "F5 or Ctrl+Enter";
// kCheckSetupKeys (PreRunCheck.h): the set-up check's lines name it too.

}  // namespace kova
