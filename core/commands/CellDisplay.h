// What a cell editor shows for a code: which radio button, the preview text in symbolic or actual
// values mode, and the value-field text; and the parsing of the value typed into "Set:".
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/state/EnhancementState.h"

namespace kova {

enum class CellRadio { one, level, levelFactor, set };

struct CellView {
    CellRadio radio;
    std::string previewText;
    std::optional<std::string> valueText;  // set codes only: v - 5 as "%1.2f"
};

// nullopt for a code that matches no rule (the display then stays as it was).
std::optional<CellView> cellView(const EnhancementState& state, double code, int u, int v);

// The code stored for a "Set:" value text: a whole decimal number clamped to 0..50 plus 5, or 6.0
// (a set value of 1) when the text is not a number.
double setCodeFromText(std::string_view text);

}  // namespace kova
