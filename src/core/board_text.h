// A field written as text, for the tools and the tests: one string a row,
// row 1 (the top) first, six characters a row: '.' an empty cell, 'P' a
// player piece, 'K' a computer piece.
#pragma once

#include <istream>
#include <string>
#include <vector>

#include "core/game_state.h"

namespace kupra2 {

using BoardText = std::vector<std::string>;

// Reads a board text, a row a line; blank lines and a carriage return at a
// line's end are skipped. Throws std::invalid_argument saying what is wrong
// unless there are six rows of six of . P K.
BoardText parse_board_text(std::istream& in);

// Puts one cell (column i, row j, both 1-6) on the playing screen, under the
// play window: the face for 'P' or 'K', the blank cell picture for '.'.
// Throws std::invalid_argument for any other cell or place.
void put_board_cell(Game& g, int i, int j, char cell);

// Puts every cell of the board text. Fewer than six rows are the bottom
// rows; the rows above them are empty. Pieces may hang over empty cells:
// nothing settles them. Throws std::invalid_argument for a malformed text.
void put_board_text(Game& g, const BoardText& rows);

// The field read back from the screen at the cells' middles, under the play
// window: six rows, '?' for any colour other than the empty field's and the
// two pieces'.
BoardText read_board_text(const Display& d);

}  // namespace kupra2
