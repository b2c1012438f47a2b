#include "scene/playing_screen.h"

#include <numbers>

namespace kupra2 {

const std::string background_tile_pattern = std::string(
    "\x00\x00\x08\x08"
    "\x00\x00\x14\x14"
    "\x00\x00\xE3\xE3"
    "\x00\x00\xFC\xFC"
    "\x00\x00\x27\x27"
    "\x00\x00\xDA\xDA",
    24);

void draw_playing_screen(Game& g) {
    Machine& pf = g.pf;
    constexpr double two_pi = 2 * std::numbers::pi;
    // 1. Store the tile where the later tile fills read it.
    g.s.background_tile = background_tile_pattern;
    // 2-4. Tile the whole page out of sight, then show it at once.
    pf.gfx.select_pages(1, 0);
    pf.gfx.tile_fill({3, 3}, g.s.background_tile, 5);
    pf.gfx.select_pages(1, 1);
    // 5. The empty field.
    pf.gfx.fill_box({0, 0}, {6, 6}, 2);
    // 6. Column lines and the field's frame.
    for (int x = 0; x <= 6; ++x) pf.gfx.draw_line({double(x), 0}, {double(x), 6}, 6);
    pf.gfx.draw_box({0, 0}, {6, 6}, 6);
    // 7. The left line gauge: eleven ticks and the frame.
    for (double y = 1; y <= 6; y += 0.5) pf.gfx.draw_line({-1.5, y}, {-0.5, y}, 1);
    pf.gfx.draw_box({-1.5, 1}, {-0.5, 6}, 6);
    // 8. The right line gauge.
    for (double y = 1; y <= 6; y += 0.5) pf.gfx.draw_line({6.5, y}, {7.5, y}, 1);
    pf.gfx.draw_box({6.5, 1}, {7.5, 6}, 6);
    // 9. The left side label, Y O U, from ellipses of aspect 2.
    pf.gfx.draw_circle({-1, 0.5}, 0.3, 3, std::nullopt, std::nullopt, 2);              // O
    pf.gfx.draw_circle({-0.65, 0.5}, 0.3, 3, 3.14, two_pi, 2);                         // U
    pf.gfx.draw_line({-0.8, 0.5}, {-0.8, 0.2}, 3);
    pf.gfx.draw_line({-0.52, 0.5}, {-0.52, 0.2}, 3);
    pf.gfx.draw_circle({-1.35, 0.25}, 0.3, 3, 3.14, two_pi, 2);                        // Y
    pf.gfx.draw_line({-1.35, 0.6}, {-1.35, 0.85}, 3);
    // 10.
    pf.text.set_text_color(7);
    // 11. The left score frame.
    pf.gfx.draw_box({-1.7, -0.47}, {-0.2, -0.1}, 6);
    // 12. The right side label, C O M.
    pf.gfx.draw_circle({7, 0.5}, 0.3, 5, std::nullopt, std::nullopt, 2);               // O
    pf.gfx.draw_circle({6.65, 0.5}, 0.3, 5, 0.523, 5.75, 2);                           // C
    pf.gfx.draw_circle({7.275, 0.35}, 0.15, 5, 0.0, 3.14, 2);                          // M
    pf.gfx.draw_circle({7.425, 0.35}, 0.15, 5, 0.0, 3.14, 2);
    pf.gfx.draw_line({7.2, 0.85}, {7.2, 0.35}, 5);
    pf.gfx.draw_line({7.5, 0.85}, {7.5, 0.35}, 5);
    // 13. The right score frame.
    pf.gfx.draw_box({6.3, -0.47}, {7.8, -0.1}, 6);
    // 14.
    g.s.round_no = 1;
    // 15. The round title.
    pf.text.move_text_cursor(1, 31);
    pf.text.print_text(g.s.round_word + g.s.round_numerals[1]);
}

}  // namespace kupra2
