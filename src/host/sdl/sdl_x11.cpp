// Kept apart from the rest of the host: Xlib's headers define names (None,
// Bool, Display, ...) that would clash with ours.
#include "host/sdl/sdl_x11.h"

#include <SDL.h>
#include <SDL_syswm.h>

#if defined(SDL_VIDEO_DRIVER_X11) && defined(KUPRA2_X11)
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#endif

namespace kupra2 {

#if defined(SDL_VIDEO_DRIVER_X11) && defined(KUPRA2_X11)

namespace {

// A window manager that follows the desktop conventions (EWMH) marks the
// root window with _NET_SUPPORTING_WM_CHECK; SDL's full screen relies on one.
bool has_window_manager(::Display* dpy) {
    const Atom check = XInternAtom(dpy, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == None) return false;
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(dpy, DefaultRootWindow(dpy), check, 0, 1, False, XA_WINDOW, &type, &format,
                                          &items, &after, &data);
    if (data) XFree(data);
    return status == Success && type == XA_WINDOW && items == 1;
}

}  // namespace

bool place_window_without_manager(SDL_Window* window, const SDL_Rect& windowed) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    ::Display* dpy = info.info.x11.display;
    if (has_window_manager(dpy)) return false;
    SDL_Rect r = windowed;
    if ((SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) &&
        SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(window), &r) != 0)
        return false;
    if (r.w <= 0 || r.h <= 0) return false;
    XMoveResizeWindow(dpy, info.info.x11.window, r.x, r.y, static_cast<unsigned>(r.w), static_cast<unsigned>(r.h));
    XRaiseWindow(dpy, info.info.x11.window);
    XFlush(dpy);
    return true;
}

#else

bool place_window_without_manager(SDL_Window*, const SDL_Rect&) { return false; }

#endif

}  // namespace kupra2
