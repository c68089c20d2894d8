/*
 * Copies the X server's active monitors into plain values numbered by position, then picks one by
 * number, by point or by default. The display connection lasts only for the listing, so choosing
 * works on a snapshot. An empty list makes chosenMonitor return without touching the problem text,
 * so a reason listMonitors put in the same string survives.
 */
#include "media/MonitorList.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <memory>

namespace kova::media {

std::vector<Monitor> listMonitors(std::string& problem) {
    const std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(nullptr), XCloseDisplay);
    if (!display) {
        problem = "cannot open the X display (DISPLAY is not set or the server does not answer)";
        return {};
    }
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    // The version is asked for only once the extension is known to be there; 1.5 gives 105 and
    // passes, 1.4 gives 104 and is refused.
    if (!XRRQueryExtension(display.get(), &eventBase, &errorBase) ||
        !XRRQueryVersion(display.get(), &major, &minor) || major * 100 + minor < 105) {
        problem = "the X server does not list its monitors (RandR 1.5)";
        return {};
    }
    int count = 0;
    XRRMonitorInfo* found = XRRGetMonitors(display.get(), DefaultRootWindow(display.get()), True, &count);
    std::vector<Monitor> monitors;
    // A null result skips the loop and ends as an empty list with its reason.
    for (int i = 0; found && i < count; ++i)
        monitors.push_back({i, found[i].x, found[i].y, found[i].width, found[i].height, found[i].primary != 0});
    if (found) XRRFreeMonitors(found);
    if (monitors.empty()) problem = "the X server lists no monitor";
    return monitors;
}

std::string monitorText(const Monitor& m) {
    return "monitor " + std::to_string(m.number) + " at " + std::to_string(m.x) + "," + std::to_string(m.y) + " (" +
           std::to_string(m.width) + "x" + std::to_string(m.height) + (m.primary ? ", primary)" : ")");
}

namespace {

std::string listed(const std::vector<Monitor>& monitors) {
    std::string text;
    for (const Monitor& m : monitors) text += (text.empty() ? "" : "; ") + monitorText(m);
    return text;
}

}  // namespace

std::optional<Monitor> chosenMonitor(const std::vector<Monitor>& monitors, const std::optional<cli::ScreenChoice>& choice,
                                     std::string& problem) {
    if (monitors.empty()) return std::nullopt;
    if (!choice) {
        const auto primary = std::find_if(monitors.begin(), monitors.end(), [](const Monitor& m) { return m.primary; });
        return primary != monitors.end() ? *primary : monitors.front();
    }
    // A negative number means the choice is a point. With two monitors, 0 and 1 are valid and 2 is
    // refused.
    if (choice->number >= 0) {
        if (static_cast<std::size_t>(choice->number) < monitors.size()) return monitors[choice->number];
        problem = "no monitor " + std::to_string(choice->number) + ": there are " + std::to_string(monitors.size()) +
                  ": " + listed(monitors);
        return std::nullopt;
    }
    // Right and bottom edges are exclusive: with x 0 and width 1920, 1919 is inside and 1920 falls
    // to a neighbour starting there. Where monitors overlap, the first listed wins.
    for (const Monitor& m : monitors)
        if (choice->x >= m.x && choice->x < m.x + m.width && choice->y >= m.y && choice->y < m.y + m.height) return m;
    problem = "no monitor holds the point " + std::to_string(choice->x) + "," + std::to_string(choice->y) +
              ": there are " + listed(monitors);
    return std::nullopt;
}

}  // namespace kova::media
