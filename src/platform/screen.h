// What the machine shows: the graphics pages with the text layer over the
// visible one. Hosts show it, tools write it as a picture.
#pragma once

#include <cstdint>

#include "platform/display.h"
#include "platform/picture_rows.h"
#include "platform/text_layer.h"

namespace kupra2 {

struct Screen {
    Display gfx;
    TextLayer text;

    // Changes whenever anything the screen shows changes, so that a host
    // presents only when there is something new.
    std::uint64_t generation() const { return gfx.generation() + text.generation(); }

    // What a host remembers of the screen it presented, to ask later which
    // rows have changed since; a mark of its own (zeros) for a host that
    // has presented nothing yet, which finds every row changed.
    struct Mark {
        std::uint64_t gfx = 0;
        std::uint64_t text = 0;
    };
    Mark mark() const { return {gfx.generation(), text.generation()}; }
    // The picture's rows that may have changed since the mark: those the
    // display or the text layer wrote after it (all of them after a change
    // of palette, of the page shown, a clear or a scroll of the text).
    PictureRows rows_changed_since(const Mark& m) const { return area_changed_since(m).rows; }
    // The same rows, and the columns of them that may have changed: every
    // column where the display wrote, else those of the text cells written.
    PictureArea area_changed_since(const Mark& m) const {
        PictureArea area;
        PictureRows drawn;
        gfx.add_changed_rows(m.gfx, drawn);
        area.add_whole_rows(drawn);
        text.add_changed_area(m.text, area);
        return area;
    }
};

// The visible page through the palette with the text layer over it, as
// 0xRRGGBB, 640 * 400 values row by row.
void compose_frame(const Screen& screen, std::uint32_t* out);
// The same for the given rows only; the others of `out` are left alone.
void compose_rows(const Screen& screen, const PictureRows& rows, std::uint32_t* out);
// The same for the columns of the area's rows only (widened to whole text
// cells); the rest of `out` is left alone.
void compose_area(const Screen& screen, const PictureArea& area, std::uint32_t* out);

}  // namespace kupra2
