// A position on the playing screen for tests: a game on the headless host
// with the screen drawn as start-up draws it and the round started, and
// pieces put in their cells from a board text.
//
// A board text is one string a row, row 1 (the top) first, six characters
// a row: '.' an empty cell, 'P' a player piece, 'K' a computer piece. Fewer
// than six rows are the bottom rows; the rows above them are empty. Pieces
// may hang over empty cells: nothing settles them.
#pragma once

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "game/board_grid.h"
#include "game/main_loop.h"
#include "game/start_up.h"
#include "platform/headless_host.h"
#include "platform/platform.h"

namespace kupra2 {

using BoardText = std::vector<std::string>;

struct Position {
    HeadlessHost host;
    Platform pf{host};
    Game g{pf};
    std::ostringstream output;  // what the program would print (the credits)

    Position() {
        pf.set_output(output);
        prepare_game_screen(g);
        start_round(g);
        host.sound_log.clear();
        host.polls = 0;
    }
    explicit Position(const BoardText& rows) : Position() { put_board(rows); }

    // Puts every cell of the board text: a face for a piece, the blank cell
    // picture for '.'. Throws std::invalid_argument for a malformed text.
    void put_board(const BoardText& rows) {
        if (rows.size() > 6) throw std::invalid_argument("a board has at most 6 rows");
        const int first_row = 7 - static_cast<int>(rows.size());
        for (int j = 1; j <= 6; ++j) {
            const std::string row = j < first_row ? "......" : rows[j - first_row];
            if (row.size() != 6) throw std::invalid_argument("a board row is 6 cells: \"" + row + "\"");
            for (int i = 1; i <= 6; ++i) put_cell(i, j, row[i - 1]);
        }
    }

    // Puts one cell (column i, row j, both 1-6): 'P', 'K' or '.'.
    void put_cell(int i, int j, char cell) {
        if (i < 1 || i > 6 || j < 1 || j > 6) throw std::invalid_argument("no such cell");
        const Block* picture = cell == 'P'   ? &g.s.pictures.player_face
                               : cell == 'K' ? &g.s.pictures.computer_face
                               : cell == '.' ? &g.s.pictures.blank_cell
                                             : nullptr;
        if (!picture) throw std::invalid_argument(std::string("a cell is . P or K, not ") + cell);
        pf.put_block({double(i - 1), double(j - 1)}, *picture);
    }

    // The board read back from the screen at the cells' middles, six rows;
    // '?' for any colour other than the empty field and the two pieces.
    BoardText board() {
        BoardText rows;
        for (int j = 0; j < 6; ++j) {
            std::string row;
            for (int i = 0; i < 6; ++i) {
                const int v = pf.pixel_at({i + 0.5, j + 0.5});
                row += v == empty_cell ? '.' : v == player_piece ? 'P' : v == computer_piece ? 'K' : '?';
            }
            rows.push_back(row);
        }
        return rows;
    }
};

}  // namespace kupra2
