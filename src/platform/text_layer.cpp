// The 80x25 text layer: Shift-JIS bytes in cells, the cursor and the text
// colour, the print operations, and how the layer shows over the graphics.
#include <algorithm>
#include <cmath>

#include "platform/display.h"
#include "platform/font.h"
#include "platform/number_format.h"
#include "platform/sjis.h"

namespace kupra2 {

void Display::set_text_color(int c) {
    // The text attribute has three colour bits: 8-15 show as 0-7.
    text_color_ = c & 7;
}

void Display::move_text_cursor(int row, int col) {
    cursor_row_ = std::clamp(row, 1, text_rows);
    cursor_col_ = std::clamp(col, 1, text_columns);
}

const TextCell& Display::text_cell(int row, int col) const {
    row = std::clamp(row, 1, text_rows);
    col = std::clamp(col, 1, text_columns);
    return text_[(row - 1) * text_columns + (col - 1)];
}

void Display::new_line() {
    cursor_col_ = 1;
    if (cursor_row_ < text_rows) {
        ++cursor_row_;
        return;
    }
    // Past the last row the text scrolls up by one row.
    std::move(text_.begin() + text_columns, text_.end(), text_.begin());
    std::fill(text_.end() - text_columns, text_.end(), TextCell{});
}

void Display::put_cell(TextCell cell) {
    if (cursor_col_ > text_columns) new_line();
    text_[(cursor_row_ - 1) * text_columns + (cursor_col_ - 1)] = cell;
    ++cursor_col_;
}

void Display::put_cells(std::string_view s) {
    const auto color = static_cast<std::uint8_t>(text_color_);
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto b = static_cast<std::uint8_t>(s[i]);
        if (is_sjis_lead(b) && i + 1 < s.size() && is_sjis_trail(static_cast<std::uint8_t>(s[i + 1]))) {
            const auto code = static_cast<std::uint16_t>(b << 8 | static_cast<std::uint8_t>(s[i + 1]));
            // A full-width character never splits across two rows.
            if (cursor_col_ >= text_columns) new_line();
            put_cell({code, TextCell::left_half, color});
            put_cell({code, TextCell::right_half, color});
            ++i;
        } else {
            put_cell({b, TextCell::single, color});
        }
    }
    ++generation_;
}

void Display::print_text(std::string_view sjis_text) {
    put_cells(sjis_text);
    new_line();
}

void Display::print_text_inline(std::string_view sjis_text) { put_cells(sjis_text); }

void Display::print_number(double x, int field_width) {
    // Rounded to a whole number, right-aligned in its field. A number too
    // wide for its field is shown whole after a "%", as BASIC's formatted
    // print does.
    const double n = std::round(x);
    const std::string digits = shortest_decimal(n == 0 ? 0.0 : n);
    const int pad = field_width - static_cast<int>(digits.size());
    put_cells(pad >= 0 ? std::string(pad, ' ') + digits : "%" + digits);
    new_line();
}

void Display::print_value(double x) {
    std::string text = x < 0 ? std::string() : std::string(" ");
    text += shortest_decimal(x);
    text += ' ';
    put_cells(text);
}

std::uint32_t text_rgb(int text_color) {
    const int c = text_color & 7;
    return ((c & 2) ? 0xFF0000u : 0) | ((c & 4) ? 0x00FF00u : 0) | ((c & 1) ? 0x0000FFu : 0);
}

void compose_frame(const Display& d, std::uint32_t* out) {
    std::array<std::uint32_t, 16> rgb;
    for (int i = 0; i < 16; ++i) rgb[i] = grb_to_rgb(d.palette(i));
    const std::uint8_t* page = d.page_data(d.visible_page());
    for (int i = 0; i < Display::width * Display::height; ++i) out[i] = rgb[page[i]];

    for (int row = 1; row <= Display::text_rows; ++row) {
        for (int col = 1; col <= Display::text_columns; ++col) {
            const TextCell& cell = d.text_cell(row, col);
            const std::uint8_t* glyph = nullptr;
            int stride = 1, byte = 0;
            if (cell.kind == TextCell::single) {
                glyph = half_width_glyph(static_cast<std::uint8_t>(cell.code));
            } else if (cell.kind == TextCell::left_half || cell.kind == TextCell::right_half) {
                glyph = full_width_glyph(sjis_to_jis(cell.code >> 8, cell.code & 0xFF));
                stride = 2;
                byte = cell.kind == TextCell::right_half;
            }
            if (!glyph) continue;  // empty cells are transparent
            const std::uint32_t colour = text_rgb(cell.color);
            std::uint32_t* base = out + (row - 1) * 16 * Display::width + (col - 1) * 8;
            for (int y = 0; y < 16; ++y) {
                const std::uint8_t bits = glyph[y * stride + byte];
                for (int x = 0; x < 8; ++x)
                    if (bits & (0x80 >> x)) base[y * Display::width + x] = colour;
            }
        }
    }
}

std::vector<std::string> text_layer_lines(const Display& d) {
    std::vector<std::string> lines;
    for (int row = 1; row <= Display::text_rows; ++row) {
        std::string line;
        for (int col = 1; col <= Display::text_columns; ++col) {
            const TextCell& cell = d.text_cell(row, col);
            if (cell.kind == TextCell::single) {
                const auto b = static_cast<char>(cell.code);
                if (cell.code >= 0x20 && cell.code < 0x7F)
                    line += b;
                else if (cell.code >= 0xA1 && cell.code <= 0xDF)
                    line += utf8_from_sjis(std::string(1, b));
                else
                    line += ' ';
            } else if (cell.kind == TextCell::left_half && col < Display::text_columns &&
                       d.text_cell(row, col + 1).kind == TextCell::right_half &&
                       d.text_cell(row, col + 1).code == cell.code) {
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
