// What the machine shows: the graphics pages with the text layer over the
// visible one. Hosts show it, tools write it as a picture.
#pragma once

#include <cstdint>

#include "platform/display.h"
#include "platform/text_layer.h"

namespace kupra2 {

struct Screen {
    Display gfx;
    TextLayer text;

    // Changes whenever anything the screen shows changes, so that a host
    // presents only when there is something new.
    std::uint64_t generation() const { return gfx.generation() + text.generation(); }
};

// The visible page through the palette with the text layer over it, as
// 0xRRGGBB, 640 * 400 values row by row.
void compose_frame(const Screen& screen, std::uint32_t* out);

}  // namespace kupra2
