/* Lays out two monitors on screen 0 of an X server started with two screens, so that a GTK
 * program on screen 0 sees two: each RandR monitor must name an output of its own, and Xvfb
 * gives each screen one output. "Main" (primary) takes screen 0's output, "Left" borrows
 * screen 1's.
 *
 *   place-monitors LEFT_WxH+X+Y MAIN_WxH+X+Y
 *
 * The server must run with -noreset, or the monitors go when this program disconnects. */
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <stdio.h>

static int first_output(Display *display, int screen, RROutput *out) {
    XRRScreenResources *resources = XRRGetScreenResources(display, RootWindow(display, screen));
    if (resources == NULL || resources->noutput < 1) {
        return 0;
    }
    *out = resources->outputs[0];
    XRRFreeScreenResources(resources);
    return 1;
}

static int place(Display *display, const char *name, const char *geometry, RROutput output,
                 int primary) {
    int width = 0, height = 0, x = 0, y = 0;
    if (sscanf(geometry, "%dx%d+%d+%d", &width, &height, &x, &y) != 4) {
        fprintf(stderr, "bad geometry %s\n", geometry);
        return 0;
    }
    XRRMonitorInfo *monitor = XRRAllocateMonitor(display, 1);
    monitor->name = XInternAtom(display, name, False);
    monitor->primary = primary;
    monitor->automatic = False;
    monitor->x = x;
    monitor->y = y;
    monitor->width = width;
    monitor->height = height;
    /* 96 dots an inch */
    monitor->mwidth = width * 254 / 960;
    monitor->mheight = height * 254 / 960;
    monitor->outputs[0] = output;
    XRRSetMonitor(display, RootWindow(display, 0), monitor);
    XRRFreeMonitors(monitor);
    return 1;
}

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: place-monitors LEFT_WxH+X+Y MAIN_WxH+X+Y\n");
        return 2;
    }
    Display *display = XOpenDisplay(NULL);
    if (display == NULL || ScreenCount(display) < 2) {
        fprintf(stderr, "needs an X server with two screens\n");
        return 1;
    }
    RROutput main_output = 0, left_output = 0;
    if (!first_output(display, 0, &main_output) || !first_output(display, 1, &left_output)) {
        fprintf(stderr, "a screen has no output\n");
        return 1;
    }
    if (!place(display, "Left", argv[1], left_output, 0) ||
        !place(display, "Main", argv[2], main_output, 1)) {
        return 2;
    }
    XSync(display, False);
    XCloseDisplay(display);
    return 0;
}
