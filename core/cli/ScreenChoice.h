// The one reading of --screen that the displays share: the monitor N (0, 1, ... in the order the X
// server lists its monitors, as `xrandr --listmonitors` numbers them), or X,Y, the monitor holding
// that point of the desktop (the form kova-vlc took first, still accepted).
#pragma once

#include <optional>

namespace kova::cli {

struct ScreenChoice {
    int number = -1;  // the monitor's number; -1 when chosen by a point
    int x = 0;        // the point, when chosen by one
    int y = 0;
};

// The monitor that TEXT names ("1", "1920,0"); nothing when it names none.
[[nodiscard]] std::optional<ScreenChoice> screenChoice(const char* text);

}  // namespace kova::cli
