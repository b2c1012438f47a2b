// The 80x25 text layer that lies over the visible graphics page: Shift-JIS
// bytes in cells, a cursor and a text colour, and the machine's print
// operations. Text shows in the eight digital colours whatever the palette.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/detail/row_changes.h"
#include "platform/picture_rows.h"

namespace kupra2 {

// One cell of the text layer. A full-width character takes two cells, both
// holding its Shift-JIS code, the first marked as the left half and the
// second as the right half, as the machine's text memory does.
struct TextCell {
    enum Kind : std::uint8_t { empty = 0, single = 1, left_half = 2, right_half = 3 };
    std::uint16_t code = 0;  // the byte, or lead << 8 | trail for a full-width character
    Kind kind = empty;
    std::uint8_t color = 7;  // text colour 0-7 as it shows
    friend bool operator==(const TextCell&, const TextCell&) = default;
};

class TextLayer {
public:
    static constexpr int columns = 80;
    static constexpr int rows = 25;
    // A cell is 8 x 16 pixels: column c starts at x = 8 (c - 1), row r at
    // y = 16 (r - 1).
    static constexpr int cell_width = 8;
    static constexpr int cell_height = 16;

    TextLayer();

    // Empties every cell and puts the cursor home (row 1, column 1).
    void clear();
    void set_text_color(int c);
    // Rows 1-25, columns 1-80; the next text is written from there.
    void move_text_cursor(int row, int col);
    // Writes the text at the cursor, then moves to column 1 of the next row.
    void print_text(std::string_view sjis);
    // Writes the text at the cursor and leaves the cursor after it.
    void print_text_inline(std::string_view sjis);
    // The number rounded to a whole one, right-aligned in `width` cells,
    // then a new line.
    void print_number(double x, int width);
    // The number in its shortest decimal form, a blank before it when it is
    // not negative and one after it.
    void print_value(double x);
    // move_text_cursor then print_text: a text at its place.
    void write_at(int row, int col, std::string_view sjis);

    int text_color() const { return color_; }
    int cursor_row() const { return cursor_row_; }
    int cursor_col() const { return cursor_col_; }
    const TextCell& text_cell(int row, int col) const;  // 1-based
    // Counts every change of what the layer shows.
    std::uint64_t generation() const { return changes_.count(); }
    // Adds to `rows` the pixel rows of every text row written since
    // generation() was `since` (all of them after a clear or a scroll).
    void add_changed_rows(std::uint64_t since, PictureRows& rows) const;
    // Adds to `area` those pixel rows, with the pixel columns of the cells
    // written since (every column after a clear or a scroll).
    void add_changed_area(std::uint64_t since, PictureArea& area) const;

private:
    void put_cells(std::string_view sjis);
    void new_line();
    void put_cell(TextCell cell);

    std::vector<TextCell> cells_;  // 25 rows of 80 cells
    // The change count at which each cell was last written, so that a host
    // composes only the columns that changed.
    std::vector<std::uint64_t> cell_changes_;
    int color_ = 7;
    int cursor_row_ = 1;
    int cursor_col_ = 1;
    detail::RowChanges<rows> changes_;
};

static_assert(TextLayer::rows * TextLayer::cell_height == picture_rows);

// The RGB colour (0xRRGGBB) of one of the eight digital text colours.
std::uint32_t text_rgb(int text_color);

// The layer as 25 lines of UTF-8: a full-width character once for its two
// cells, an empty cell as a blank.
std::vector<std::string> text_layer_lines(const TextLayer& t);

}  // namespace kupra2
