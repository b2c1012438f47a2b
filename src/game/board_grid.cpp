#include "game/board_grid.h"

namespace kupra2 {

void sample_board(Game& g) {
    for (double x = 0.5; x < 6; x += 1)
        for (double y = 0.5; y < 6; y += 1)
            g.s.grid.set(static_cast<int>(x + 0.5), static_cast<int>(y + 0.5), g.pf.pixel_at({x, y}));
}

bool is_column_open(const GameState& s, int c) { return is_empty(s.grid.at(c + 1, 1)); }

}  // namespace kupra2
