// The window-wide keyboard shortcuts: a 30-minute run is driven from the keyboard, wherever the
// focus is. Page Up / Page Down step L coarsely, with Ctrl finely; in experiment mode F5 or
// Ctrl+Enter presses Proceed, and so does Enter in the Subject ID or Subject No. field. None of these
// keys edits text in a single-line field, so the shortcuts never fight a field being typed in.
#pragma once

namespace kova {

enum class ShortcutKey { pageUp, pageDown, f5, enter, other };

struct KeyPress {
    ShortcutKey key = ShortcutKey::other;
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
};

enum class ShortcutAction { none, coarseUp, coarseDown, fineUp, fineDown, proceed };

// What a key press anywhere in the control window does; none leaves the key to the focused control.
ShortcutAction shortcutFor(const KeyPress& press, bool experimentMode, bool focusInSubjectField);

// Texts for tooltips and the README.
inline constexpr const char* kCoarseLevelKeys = "Page Up / Page Down";
inline constexpr const char* kFineLevelKeys = "Ctrl+Page Up / Ctrl+Page Down";
inline constexpr const char* kProceedKeys = "F5 or Ctrl+Enter";

}  // namespace kova
