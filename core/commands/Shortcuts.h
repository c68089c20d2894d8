// The window-wide keyboard shortcuts: a 30-minute run is driven from the keyboard, wherever the
// focus is. Page Up / Page Down step L coarsely, with Ctrl finely; in experiment mode F5 or
// Ctrl+Enter presses Proceed, and so does Enter in the Subject ID or Subject No. field. None of these
// keys edits text in a single-line field, so the shortcuts never fight a field being typed in. F6
// checks the set-up again (experiment mode).
#pragma once

namespace kova {

enum class ShortcutKey { pageUp, pageDown, f5, f6, enter, other };

struct KeyPress {
    ShortcutKey key = ShortcutKey::other;
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
};

enum class ShortcutAction { none, coarseUp, coarseDown, fineUp, fineDown, proceed, checkSetup };

// What a key press anywhere in the control window does; none leaves the key to the focused control.
ShortcutAction shortcutFor(const KeyPress& press, bool experimentMode, bool focusInSubjectField);

// Texts for tooltips and the README.
inline constexpr const char* kCoarseLevelKeys = "Page Up / Page Down";
inline constexpr const char* kFineLevelKeys = "Ctrl+Page Up / Ctrl+Page Down";
inline constexpr const char* kProceedKeys = "F5 or Ctrl+Enter";
inline constexpr const char* kCheckSetupKeys = "F6";

}  // namespace kova
