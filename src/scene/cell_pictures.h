// The cell pictures: drawn once per game start on the hidden page and
// grabbed into the picture buffers of the game state.
#pragma once

#include "core/game_state.h"

namespace kupra2 {

// The face of the side whose colour piece_color holds (14 or 15), and the
// two blank pictures. Leaves the picture window set.
void make_face_picture(Game& g);
// The overflow picture: three jagged bands. Leaves the picture window set.
void make_overflow_picture(Game& g);

// The picture window and the block every picture is grabbed from.
inline constexpr double picture_window[4] = {-1032, -645, 1058, 685};
inline constexpr Point picture_block_top_left{203, 117};
inline constexpr Point picture_block_bottom_right{399, 299};
inline constexpr Point strip_block_bottom_right{399, 169};

}  // namespace kupra2
