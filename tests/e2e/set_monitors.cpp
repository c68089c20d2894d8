// Splits a virtual screen into monitors, as a desk with several monitors has them, for the tests of
// --screen: each WIDTHxHEIGHT+X+Y becomes a monitor, in the order given (RandR 1.5, as
// `xrandr --setmonitor` makes them); the first one takes the screen's output, '*' after one makes it
// the primary monitor.
//   kova-set-monitors 960x1080+0+0 960x1080+960+0*
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: kova-set-monitors WIDTHxHEIGHT+X+Y[*]...\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "kova-set-monitors: cannot open the display\n");
        return 1;
    }
    const Window root = DefaultRootWindow(display);
    XRRScreenResources* resources = XRRGetScreenResources(display, root);
    RROutput output = resources && resources->noutput > 0 ? resources->outputs[0] : None;
    for (int i = 1; i < argc; ++i) {
        int width = 0, height = 0, x = 0, y = 0, used = 0;
        if (std::sscanf(argv[i], "%dx%d+%d+%d%n", &width, &height, &x, &y, &used) != 4) {
            std::fprintf(stderr, "kova-set-monitors: not WIDTHxHEIGHT+X+Y: %s\n", argv[i]);
            return 2;
        }
        const std::string name = "kova-" + std::to_string(i - 1);
        XRRMonitorInfo* monitor = XRRAllocateMonitor(display, output != None ? 1 : 0);
        monitor->name = XInternAtom(display, name.c_str(), False);
        monitor->primary = argv[i][used] == '*';
        monitor->automatic = False;
        monitor->x = x;
        monitor->y = y;
        monitor->width = width;
        monitor->height = height;
        monitor->mwidth = width / 4;  // 100 dpi, near enough
        monitor->mheight = height / 4;
        if (output != None) monitor->outputs[0] = output;
        XRRSetMonitor(display, root, monitor);
        XRRFreeMonitors(monitor);
        output = None;
    }
    if (resources) XRRFreeScreenResources(resources);
    XSync(display, False);
    XCloseDisplay(display);
    return 0;
}
