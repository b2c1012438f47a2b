// The 80x25 text layer: Shift-JIS bytes in cells, the cursor and the text
// colour, and the print operations.
#include "platform/text_layer.h"

#include <algorithm>
#include <cmath>

#include "platform/number_format.h"
#include "platform/sjis.h"

namespace kupra2 {

TextLayer::TextLayer() : cells_(columns * rows), cell_changes_(columns * rows, 0) {}

void TextLayer::clear() {
    std::fill(cells_.begin(), cells_.end(), TextCell{});
    cursor_row_ = 1;
    cursor_col_ = 1;
    changes_.everything();
}

void TextLayer::add_changed_rows(std::uint64_t since, PictureRows& out) const {
    if (changes_.everything_since(since)) {
        out.set();
        return;
    }
    for (int row = 0; row < rows; ++row)
        if (changes_.band_changed_since(0, row, since))
            for (int y = row * cell_height; y < (row + 1) * cell_height; ++y) out.set(static_cast<std::size_t>(y));
}

void TextLayer::add_changed_area(std::uint64_t since, PictureArea& area) const {
    if (changes_.everything_since(since)) {
        area = PictureArea::whole();
        return;
    }
    for (int row = 0; row < rows; ++row) {
        if (!changes_.band_changed_since(0, row, since)) continue;
        const std::uint64_t* written = cell_changes_.data() + row * columns;
        int first = 0, last = columns;
        while (first < last && written[first] <= since) ++first;
        while (last > first && written[last - 1] <= since) --last;
        PictureRows pixel_rows;
        for (int y = row * cell_height; y < (row + 1) * cell_height; ++y) pixel_rows.set(static_cast<std::size_t>(y));
        area.add(pixel_rows, first * cell_width, last * cell_width);
    }
}

void TextLayer::set_text_color(int c) {
    // The text attribute has three colour bits: 8-15 show as 0-7.
    color_ = c & 7;
}

void TextLayer::move_text_cursor(int row, int col) {
    cursor_row_ = std::clamp(row, 1, rows);
    cursor_col_ = std::clamp(col, 1, columns);
}

const TextCell& TextLayer::text_cell(int row, int col) const {
    row = std::clamp(row, 1, rows);
    col = std::clamp(col, 1, columns);
    return cells_[(row - 1) * columns + (col - 1)];
}

void TextLayer::new_line() {
    cursor_col_ = 1;
    if (cursor_row_ < rows) {
        ++cursor_row_;
        return;
    }
    // Past the last row the text scrolls up by one row.
    std::move(cells_.begin() + columns, cells_.end(), cells_.begin());
    std::fill(cells_.end() - columns, cells_.end(), TextCell{});
    changes_.everything();
}

void TextLayer::put_cell(TextCell cell) {
    if (cursor_col_ > columns) new_line();
    // A cell written again as it stands changes no row: the title menu
    // writes its three items every pass, and only the highlighted one
    // changes colour.
    TextCell& at = cells_[(cursor_row_ - 1) * columns + (cursor_col_ - 1)];
    if (at != cell) {
        at = cell;
        changes_.row(0, cursor_row_ - 1);
        cell_changes_[&at - cells_.data()] = changes_.count();
    }
    ++cursor_col_;
}

void TextLayer::put_cells(std::string_view s) {
    const auto color = static_cast<std::uint8_t>(color_);
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto b = static_cast<std::uint8_t>(s[i]);
        if (is_sjis_lead(b) && i + 1 < s.size() && is_sjis_trail(static_cast<std::uint8_t>(s[i + 1]))) {
            const auto code = static_cast<std::uint16_t>(b << 8 | static_cast<std::uint8_t>(s[i + 1]));
            // A full-width character never splits across two rows.
            if (cursor_col_ >= columns) new_line();
            put_cell({code, TextCell::left_half, color});
            put_cell({code, TextCell::right_half, color});
            ++i;
        } else {
            put_cell({b, TextCell::single, color});
        }
    }
    changes_.other();  // even an empty text counts as a write
}

void TextLayer::print_text(std::string_view sjis_text) {
    put_cells(sjis_text);
    new_line();
}

void TextLayer::print_text_inline(std::string_view sjis_text) { put_cells(sjis_text); }

void TextLayer::write_at(int row, int col, std::string_view sjis_text) {
    move_text_cursor(row, col);
    print_text(sjis_text);
}

void TextLayer::print_number(double x, int field_width) {
    // Rounded to a whole number, right-aligned in its field. A number too
    // wide for its field is shown whole after a "%", as BASIC's formatted
    // print does.
    const double n = std::round(x);
    const std::string digits = shortest_decimal(n == 0 ? 0.0 : n);
    const int pad = field_width - static_cast<int>(digits.size());
    put_cells(pad >= 0 ? std::string(pad, ' ') + digits : "%" + digits);
    new_line();
}

void TextLayer::print_value(double x) {
    std::string text = x < 0 ? std::string() : std::string(" ");
    text += shortest_decimal(x);
    text += ' ';
    put_cells(text);
}

std::uint32_t text_rgb(int text_color) {
    const int c = text_color & 7;
    return ((c & 2) ? 0xFF0000u : 0) | ((c & 4) ? 0x00FF00u : 0) | ((c & 1) ? 0x0000FFu : 0);
}

std::vector<std::string> text_layer_lines(const TextLayer& t) {
    std::vector<std::string> lines;
    for (int row = 1; row <= TextLayer::rows; ++row) {
        std::string line;
        for (int col = 1; col <= TextLayer::columns; ++col) {
            const TextCell& cell = t.text_cell(row, col);
            if (cell.kind == TextCell::single) {
                const auto b = static_cast<char>(cell.code);
                if (cell.code >= 0x20 && cell.code < 0x7F)
                    line += b;
                else if (cell.code >= 0xA1 && cell.code <= 0xDF)
                    line += utf8_from_sjis(std::string(1, b));
                else
                    line += ' ';
            } else if (cell.kind == TextCell::left_half && col < TextLayer::columns &&
                       t.text_cell(row, col + 1).kind == TextCell::right_half &&
                       t.text_cell(row, col + 1).code == cell.code) {
                const char pair[2] = {static_cast<char>(cell.code >> 8), static_cast<char>(cell.code & 0xFF)};
                line += utf8_from_sjis(std::string_view(pair, 2));
                ++col;
            } else {
                line += ' ';  // empty, or half of a character whose other half was overwritten
            }
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

}  // namespace kupra2
