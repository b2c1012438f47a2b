#include "core/board_text.h"

#include <stdexcept>

#include "core/board_grid.h"
#include "platform/excerpt.h"

namespace kupra2 {

namespace {

const std::string size_word = std::to_string(field_size);

}  // namespace

BoardText parse_board_text(std::istream& in) {
    BoardText rows;
    // No row is longer than a few bytes: a longer line is shown only in part,
    // and the reading stops at the seventh row.
    std::string line;
    bool too_long = false;
    while (read_bounded_line(in, line, 64, too_long)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() && !too_long) continue;
        if (too_long || line.size() != field_size || line.find_first_not_of(".PK") != std::string::npos)
            throw std::invalid_argument("a board row is " + size_word + " of . P K, not \"" + excerpt(line) + "\"");
        rows.push_back(line);
        if (rows.size() > field_size) break;
    }
    if (rows.size() != field_size)
        throw std::invalid_argument("a board has " + size_word + " rows, this one " +
                                    (rows.size() > field_size ? std::string("more") : std::to_string(rows.size())));
    return rows;
}

void put_board_cell(Game& g, int i, int j, char cell) {
    if (i < 1 || i > field_size || j < 1 || j > field_size) throw std::invalid_argument("no such cell");
    const CellPictures& pictures = g.s.pictures;
    const Block* picture = cell == 'P'   ? &pictures.player_face
                           : cell == 'K' ? &pictures.computer_face
                           : cell == '.' ? &pictures.blank_cell
                                         : nullptr;
    if (!picture) throw std::invalid_argument(std::string("a cell is . P or K, not ") + cell);
    g.machine.gfx.put_block({double(i - 1), double(j - 1)}, *picture);
}

void put_board_text(Game& g, const BoardText& rows) {
    if (rows.size() > field_size) throw std::invalid_argument("a board has at most " + size_word + " rows");
    const int first_row = field_size + 1 - static_cast<int>(rows.size());
    for (int j = 1; j <= field_size; ++j) {
        const std::string row = j < first_row ? std::string(field_size, '.') : rows[j - first_row];
        if (row.size() != field_size)
            throw std::invalid_argument("a board row is " + size_word + " cells: \"" + row + "\"");
        for (int i = 1; i <= field_size; ++i) put_board_cell(g, i, j, row[i - 1]);
    }
}

BoardText read_board_text(const Display& d) {
    BoardText rows;
    for (int j = 0; j < field_size; ++j) {
        std::string row;
        for (int i = 0; i < field_size; ++i) {
            const int v = d.pixel_at({i + 0.5, j + 0.5});
            row += v == empty_cell ? '.' : v == player_piece ? 'P' : v == computer_piece ? 'K' : '?';
        }
        rows.push_back(row);
    }
    return rows;
}

}  // namespace kupra2
