/* Sends an X window the messages a window manager or a task bar would, for
   the window tests:
     x_wm close WINDOW_ID              the close button's WM_DELETE_WINDOW
                                       (WM_PROTOCOLS), as on an X server
                                       without a window manager
     x_wm maximize WINDOW_ID add|remove
                                       a _NET_WM_STATE request to the root
                                       window, for the window manager */
#include <X11/Xlib.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int usage(void) {
    fprintf(stderr, "usage: x_wm close WINDOW_ID | x_wm maximize WINDOW_ID add|remove\n");
    return 2;
}

int main(int argc, char** argv) {
    const int closing = argc == 3 && strcmp(argv[1], "close") == 0;
    const int maximizing = argc == 4 && strcmp(argv[1], "maximize") == 0 &&
                           (strcmp(argv[3], "add") == 0 || strcmp(argv[3], "remove") == 0);
    if (!closing && !maximizing) return usage();
    Display* d = XOpenDisplay(NULL);
    if (!d) {
        fprintf(stderr, "x_wm: cannot open the display\n");
        return 1;
    }
    XEvent e = {0};
    e.xclient.type = ClientMessage;
    e.xclient.window = (Window)strtoul(argv[2], NULL, 0);
    e.xclient.format = 32;
    if (closing) {
        e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
        e.xclient.data.l[0] = (long)XInternAtom(d, "WM_DELETE_WINDOW", False);
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(d, e.xclient.window, False, NoEventMask, &e);
    } else {
        e.xclient.message_type = XInternAtom(d, "_NET_WM_STATE", False);
        e.xclient.data.l[0] = strcmp(argv[3], "add") == 0 ? 1 : 0; /* _NET_WM_STATE_ADD or _REMOVE */
        e.xclient.data.l[1] = (long)XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_VERT", False);
        e.xclient.data.l[2] = (long)XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_HORZ", False);
        e.xclient.data.l[3] = 1; /* from an application */
        XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    }
    XCloseDisplay(d);
    return 0;
}
