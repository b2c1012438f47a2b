#include "play/piece_drop.h"

#include "core/board_grid.h"

namespace kupra2 {

void drop_piece(Game& g, int column) {
    Machine& m = g.machine;
    // The column's left edge.
    const double c = column;
    // A full column takes no piece and the turn stays.
    if (m.gfx.pixel_at({c + 0.5, 0.25}) != empty_cell) return;
    const Block& face = g.s.turn_side == Side::player ? g.s.pictures.player_face : g.s.pictures.computer_face;
    // The fall, a quarter cell a step, until the cell below is filled.
    for (int step = 0; step <= 20; ++step) {
        const double y = step * 0.25;
        // Keys pressed during the fall are used up here.
        m.poll_key();
        if (y > 0) m.gfx.put_block({c, y - 0.25}, g.s.pictures.blank_strip);
        m.gfx.put_block({c, y}, face);
        m.pace(fall_step_seconds);
        // 0.1 below the piece's bottom edge, on the column's centre line.
        if (m.gfx.pixel_at({c + 0.5, y + 1.1}) != empty_cell) {
            g.s.turn_side = other_side(g.s.turn_side);
            return;
        }
    }
    // The steps never run out on a drawn field: at the last one the test
    // point lies below the page, where pixel_at reads -1.
}

void settle_columns(Game& g) {
    Machine& m = g.machine;
    for (double x = 0.5; x < field_size; x += 1)
        for (double y = 0.5; y < field_size; y += 1)
            for (int k : {player_piece, computer_piece}) {
                if (m.gfx.pixel_at({x, y + 1}) == empty_cell && m.gfx.pixel_at({x, y}) == k) {
                    // The column from the field's top edge to just above this
                    // cell's bottom edge moves down one row. Its right edge
                    // stops 0.05 short of the column's edge, as its bottom
                    // does: the edge itself maps to the first pixel of the
                    // neighbouring column's pictures.
                    m.gfx.grab_block({x - 0.5, 0}, {x + 0.45, y + 0.45}, g.s.column_strip);
                    m.gfx.put_block({x - 0.5, 1}, g.s.column_strip);
                    m.gfx.put_block({x - 0.5, 0}, g.s.pictures.blank_cell);
                    m.beep();
                }
            }
}

void check_full_top_row(Game& g) {
    Machine& m = g.machine;
    sample_board(g);
    // How many of the six top cells are filled.
    int n = 0;
    for (int i = 1; i <= field_size; ++i) n += g.s.grid.at(i, 1) != empty_cell;
    // With one free, the computer must take it; with none, ai_column stays.
    if (n >= field_size - 1)
        for (int i = 1; i <= field_size; ++i)
            if (g.s.grid.at(i, 1) == empty_cell) g.s.ai_column = static_cast<float>(i - 1);
    // A full top row: the two bottom rows show the overflow picture during a
    // falling siren, are emptied, and the columns above them settle.
    if (n == field_size) {
        for (int x = 0; x < field_size; ++x) {
            m.gfx.put_block({double(x), 5}, g.s.pictures.overflow);
            m.gfx.put_block({double(x), 4}, g.s.pictures.overflow);
        }
        for (int repeat = 0; repeat < 20; ++repeat)
            for (int f = 100; f >= 40; f -= 5) {
                m.play_tone(f, 0.1);
                m.play_tone(f + 10, 0.1);
            }
        for (int x = 0; x < field_size; ++x) {
            m.gfx.put_block({double(x), 5}, g.s.pictures.blank_cell);
            m.gfx.put_block({double(x), 4}, g.s.pictures.blank_cell);
        }
        settle_columns(g);
    }
    // The grid is not sampled again: it still holds the field before the
    // overflow.
}

}  // namespace kupra2
