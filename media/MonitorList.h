// The monitors of the X server, and the one --screen chooses among them: the one reading that both
// displays (kova-player, kova-vlc) share, so that a number means the same monitor in each.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/cli/ScreenChoice.h"

namespace kova::media {

struct Monitor {
    int number = 0;  // its place in the server's list, as --screen N counts
    int x = 0, y = 0, width = 0, height = 0;
    bool primary = false;
};

// "monitor 1 at 1920,0 (1920x1080, primary)": how the displays say where they show the picture.
std::string monitorText(const Monitor& monitor);

// The monitors of the display in DISPLAY in the server's order (RandR 1.5, the order of
// `xrandr --listmonitors`); empty with the reason in `problem`.
[[nodiscard]] std::vector<Monitor> listMonitors(std::string& problem);

// The monitor CHOICE names: monitor N, or the one holding the point X,Y; without a choice the
// primary monitor, else the first. Nothing, with the reason in `problem`, when there is none.
[[nodiscard]] std::optional<Monitor> chosenMonitor(const std::vector<Monitor>& monitors,
                                                   const std::optional<cli::ScreenChoice>& choice,
                                                   std::string& problem);

}  // namespace kova::media
