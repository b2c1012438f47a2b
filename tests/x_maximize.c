/* Asks the window manager to maximize an X window, or to make it normal
   again, as a task bar or the title bar's button does: a _NET_WM_STATE
   message to the root window, for the window tests under a window manager.
     x_maximize WINDOW_ID add|remove */
#include <X11/Xlib.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char** argv) {
    if (argc != 3 || (strcmp(argv[2], "add") != 0 && strcmp(argv[2], "remove") != 0)) {
        fprintf(stderr, "usage: x_maximize WINDOW_ID add|remove\n");
        return 2;
    }
    Display* d = XOpenDisplay(NULL);
    if (!d) {
        fprintf(stderr, "x_maximize: cannot open the display\n");
        return 1;
    }
    XEvent e = {0};
    e.xclient.type = ClientMessage;
    e.xclient.window = (Window)strtoul(argv[1], NULL, 0);
    e.xclient.message_type = XInternAtom(d, "_NET_WM_STATE", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = strcmp(argv[2], "add") == 0 ? 1 : 0; /* _NET_WM_STATE_ADD or _REMOVE */
    e.xclient.data.l[1] = (long)XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_VERT", False);
    e.xclient.data.l[2] = (long)XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_HORZ", False);
    e.xclient.data.l[3] = 1; /* from an application */
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XCloseDisplay(d);
    return 0;
}
