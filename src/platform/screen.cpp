// The visible page and the text layer over it, composed into one picture.
#include "platform/screen.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/font.h"
#include "platform/sjis.h"

namespace kupra2 {

void compose_frame(const Screen& screen, std::uint32_t* out) { compose_rows(screen, PictureRows().set(), out); }

void compose_rows(const Screen& screen, const PictureRows& rows, std::uint32_t* out) {
    PictureArea area;
    area.add_whole_rows(rows);
    compose_area(screen, area, out);
}

void compose_area(const Screen& screen, const PictureArea& area, std::uint32_t* out) {
    if (area.empty()) return;
    const PictureRows& rows = area.rows;
    // Whole text cells: a cell's glyph is drawn whole or not at all.
    constexpr int cell = TextLayer::cell_width;
    const int first_col = std::clamp(area.left, 0, Display::width) / cell;              // 0-based
    const int end_col = (std::clamp(area.right, 0, Display::width) + cell - 1) / cell;  // past the last
    if (first_col >= end_col) return;
    const int x_begin = first_col * cell, x_end = end_col * cell;
    const Display& d = screen.gfx;
    const TextLayer& t = screen.text;
    // The colours of two neighbouring pixels at once, by the pair of their
    // colour numbers (each under 16): half the lookups of one a pixel.
    std::array<std::uint32_t, 16> rgb;
    for (int i = 0; i < 16; ++i) rgb[i] = grb_to_rgb(d.palette(i));
    std::array<std::uint64_t, 256> two;
    for (int left = 0; left < 16; ++left)
        for (int right = 0; right < 16; ++right) {
            const std::uint32_t pair[2] = {rgb[left], rgb[right]};
            std::memcpy(&two[static_cast<std::size_t>(left | right << 4)], pair, sizeof pair);
        }
    const std::uint8_t* page = d.page_data(d.visible_page());

    // Text row by text row: the graphics of the pixel rows asked for, then
    // the characters over them.
    for (int row = 1; row <= TextLayer::rows; ++row) {
        const int top = (row - 1) * TextLayer::cell_height;
        std::uint32_t lines = 0;  // bit y: pixel row top + y is asked for
        for (int y = 0; y < TextLayer::cell_height; ++y)
            if (rows[static_cast<std::size_t>(top + y)]) lines |= 1u << y;
        if (!lines) continue;
        for (int y = 0; y < TextLayer::cell_height; ++y) {
            if (!(lines & (1u << y))) continue;
            const int at = (top + y) * Display::width;
            static_assert(Display::width % 2 == 0, "the pixels go in pairs");
            static_assert(TextLayer::cell_width % 2 == 0, "a cell's pixels go in pairs");
            for (int x = x_begin; x < x_end; x += 2) {
                const std::uint64_t both = two[static_cast<std::size_t>(page[at + x] | page[at + x + 1] << 4)];
                std::memcpy(out + at + x, &both, sizeof both);
            }
        }
        for (int col = first_col + 1; col <= end_col; ++col) {
            const TextCell& cell = t.text_cell(row, col);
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
            std::uint32_t* base = out + top * Display::width + (col - 1) * TextLayer::cell_width;
            for (int y = 0; y < TextLayer::cell_height; ++y) {
                if (!(lines & (1u << y))) continue;
                const std::uint8_t bits = glyph[y * stride + byte];
                for (int x = 0; x < TextLayer::cell_width; ++x)
                    if (bits & (0x80 >> x)) base[y * Display::width + x] = colour;
            }
        }
    }
}

}  // namespace kupra2
