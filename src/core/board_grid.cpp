#include "core/board_grid.h"

#include <array>
#include <vector>

namespace kupra2 {

namespace {

// The middle of every field cell, column by column, each column from the
// top: cell (i, j) of the grid is read at (i - 0.5, j - 0.5), for x and y
// from 0.5 to 5.5.
const PointList& cell_middles() {
    static const PointList list([] {
        std::vector<Point> points;
        for (int i = 1; i <= field_size; ++i)
            for (int j = 1; j <= field_size; ++j) points.push_back({i - 0.5, j - 0.5});
        return points;
    }());
    return list;
}

}  // namespace

void sample_board(Game& g) {
    std::array<int, field_size * field_size> pixels;
    g.machine.gfx.pixels_at(cell_middles(), pixels.data());
    int n = 0;
    for (int i = 1; i <= field_size; ++i)
        for (int j = 1; j <= field_size; ++j) g.s.grid.set(i, j, pixels[n++]);
}

bool is_column_open(const GameState& s, int c) { return is_empty(s.grid.at(c + 1, 1)); }

}  // namespace kupra2
