// How the 640x400 picture sits in a window: the three ways of showing it,
// the rectangle each gives, and the small helpers the window host needs to
// present only what changed and to number its screenshots.
#pragma once

#include <cstdint>
#include <filesystem>
#include <utility>

namespace kupra2 {

enum class ViewMode {
    // Square pixels, scaled by the largest whole number that fits, centred
    // on black: every pixel a sharp block.
    sharp,
    // The largest 16:10 rectangle that fits: scaled by a whole number
    // first, then the last step linearly, so edges stay crisp.
    fill,
    // The largest 4:3 rectangle, as on a monitor that stretched the
    // picture; scaled the same two-step way.
    stretched,
};

// The next mode in the order F9 steps through them.
ViewMode next_view_mode(ViewMode m);
const char* view_mode_name(ViewMode m);

struct ViewRect {
    int x = 0, y = 0, w = 0, h = 0;
    friend bool operator==(const ViewRect&, const ViewRect&) = default;
};

// Where the picture goes in an output of out_w x out_h pixels. The sharp
// mode falls back to the fill rectangle in an output smaller than the
// picture.
ViewRect picture_rect(ViewMode m, int out_w, int out_h);

// The window's scale when it opens: the largest whole scale at which the
// picture fits a desktop whose usable area (without panels and docks) is
// usable_w x usable_h, or `wanted` (the player's setting, 0 for none) when
// that fits; at least 1.
int window_scale(int wanted, int usable_w, int usable_h);

// The view for an output of out_w x out_h (a window or the whole screen)
// when the player has chosen none: sharp only where whole-number scaling
// comes close to filling it (at least nine tenths of the fill rectangle's
// width), fill otherwise. A window at its opening size is sharp; maximized,
// or made much larger than a whole scale, it is filled.
ViewMode automatic_view(int out_w, int out_h);

// The whole-number factors of the first step for a picture shown in r: the
// smallest that reach r's size, so that the linear step only ever shrinks,
// by less than half, and blends at most one pixel at each edge.
struct Prescale {
    int x = 1, y = 1;
};
Prescale prescale_for(const ViewRect& r);

// The next screenshot's file in dir: kupra2-NNNN.png, one more than the
// highest number there (kupra2-0001.png in a directory without one).
std::filesystem::path next_screenshot_path(const std::filesystem::path& dir);

}  // namespace kupra2
