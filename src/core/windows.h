// The world windows the game draws under, named once. Cell (i, j) of the
// field is the world square [i - 1, i] x [j - 1, j], y growing downward.
#pragma once

#include "platform/display.h"

namespace kupra2 {

// The field and the gauges are drawn under the board window.
inline constexpr WorldWindow board_window{-2, -1, 8, 6};
// Pieces are put, moved and read back under the play window: the board
// window shifted by a fiftieth of a cell up and left, so that a picture put
// at a column's left edge starts one pixel right of the column's line.
inline constexpr WorldWindow play_window{-2.02, -1.02, 7.98, 5.98};
// The cell pictures are drawn under the picture window and grabbed from
// the block below.
inline constexpr WorldWindow picture_window{-1032, -645, 1058, 685};
inline constexpr Point picture_block_top_left{203, 117};
inline constexpr Point picture_block_bottom_right{399, 299};
inline constexpr Point strip_block_bottom_right{399, 169};
// The all-clear wipe's lines run under this window, 600 units across.
inline constexpr WorldWindow wipe_window{0, 0, 600, 400};
// Name entry draws its underline in text cells: one unit a column or row.
inline constexpr WorldWindow text_cell_window{0, 0, 80, 25};

}  // namespace kupra2
