#include "core/board_grid.h"

namespace kupra2 {

void sample_board(Game& g) {
    // Cell (i, j) of the grid is read at the middle of field cell
    // (i - 0.5, j - 0.5), for x and y from 0.5 to 5.5.
    // Unrolled, the 36 points are constants and so are their places in the
    // display's memo of mapped points.
    static_assert(field_size == 6, "the unroll counts below are the field's size");
#pragma GCC unroll 6
    for (int i = 1; i <= field_size; ++i)
#pragma GCC unroll 6
        for (int j = 1; j <= field_size; ++j) g.s.grid.set(i, j, g.machine.gfx.pixel_at({i - 0.5, j - 0.5}));
}

bool is_column_open(const GameState& s, int c) { return is_empty(s.grid.at(c + 1, 1)); }

}  // namespace kupra2
