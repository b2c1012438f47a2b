#include "play/line_scan.h"

#include "core/board_grid.h"

namespace kupra2 {

namespace {

// The four directions in the order they are tested, with the anchors that
// keep the window of four inside the field.
struct Direction {
    int di, dj;
    int i_from, i_to, j_from, j_to;
};
// A line of four may start at most this far along a row or column.
constexpr int last_start = field_size - line_length + 1;
constexpr Direction directions[4] = {
    {1, 0, 1, last_start, 1, field_size},             // horizontal, to the right
    {0, 1, 1, field_size, 1, last_start},             // vertical, downward
    {1, 1, 1, last_start, 1, last_start},             // diagonal, right and down
    {-1, 1, line_length, field_size, 1, last_start},  // diagonal, left and down
};

}  // namespace

void scan_lines(Game& g) {
    Machine& m = g.machine;
    // The grid holds the field after the drop; the erasing below does not
    // change it, so overlapping lines all count.
    sample_board(g);
    // Every cell, each piece colour and each direction: a window of four of
    // the colour is erased and counts one line for that colour's side.
    for (int i = 1; i <= field_size; ++i)
        for (int j = 1; j <= field_size; ++j)
            for (int k : {player_piece, computer_piece}) {
                // Every window of four from this cell starts with the cell.
                if (g.s.grid.at(i, j) != k) continue;
                const double x0 = i - 1, y0 = j - 1;
                for (const Direction& d : directions) {
                    if (i < d.i_from || i > d.i_to || j < d.j_from || j > d.j_to) continue;
                    bool line = true;
                    for (int n = 0; n < line_length; ++n) line = line && g.s.grid.at(i + n * d.di, j + n * d.dj) == k;
                    if (!line) continue;
                    for (int n = 0; n < line_length; ++n)
                        m.gfx.put_block({x0 + n * d.di, y0 + n * d.dj}, g.s.pictures.blank_cell);
                    if (k == player_piece) {
                        g.s.player_lines += 1;
                        g.s.player_turn_lines += 1;
                    } else {
                        g.s.computer_lines += 1;
                        g.s.computer_turn_lines += 1;
                    }
                    m.beep();
                }
            }
    // The pieces above the emptied cells hang until settle_columns.
}

}  // namespace kupra2
