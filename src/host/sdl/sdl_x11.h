// What the window needs of X11 itself, where SDL leaves a gap.
#pragma once

struct SDL_Window;
struct SDL_Rect;

namespace kupra2 {

// On an X server without a window manager nobody carries out a change to or
// from full screen: the window keeps its size and place while SDL believes
// it covers the display. There this puts the window over the display, or,
// out of full screen, at `windowed` (its place and size before), and
// returns true; elsewhere it does nothing and returns false.
bool place_window_without_manager(SDL_Window* window, const SDL_Rect& windowed);

}  // namespace kupra2
