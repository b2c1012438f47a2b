// A position on the playing screen for tests: a game on the headless host
// with the screen drawn as start-up draws it and the round started, and
// pieces put in their cells from a board text (game/board_text.h).
#pragma once

#include "core/board_grid.h"
#include "core/board_text.h"
#include "game/main_loop.h"
#include "game/start_up.h"
#include "headless_game.h"

namespace kupra2 {

struct Position : HeadlessGame {
    Position() {
        prepare_game_screen(g);
        start_round(g);
        host.sound_log.clear();
        host.polls = 0;
    }
    explicit Position(const BoardText& rows) : Position() { put_board(rows); }

    // Puts every cell of the board text: a face for a piece, the blank cell
    // picture for '.'. Throws std::invalid_argument for a malformed text.
    void put_board(const BoardText& rows) { put_board_text(g, rows); }

    // Puts one cell (column i, row j, both 1-6): 'P', 'K' or '.'.
    void put_cell(int i, int j, char cell) { put_board_cell(g, i, j, cell); }

    // The board read back from the screen at the cells' middles, six rows;
    // '?' for any colour other than the empty field and the two pieces.
    BoardText board() const { return read_board_text(pf.gfx); }
};

}  // namespace kupra2
