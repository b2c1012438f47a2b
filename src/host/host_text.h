// The hosts' own writing over the game's picture, never on the game's pages
// or text layer: text in the text layer's font, boxes and dimming, into a
// composed 640x400 frame of 0xRRGGBB pixels, so that it scales with the
// picture. The window's help and messages and the kernel's quit question
// are drawn with it, the same in every host.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kupra2 {

namespace host_colours {
inline constexpr std::uint32_t white = 0xFFFFFF;
inline constexpr std::uint32_t yellow = 0xFFFF55;
inline constexpr std::uint32_t key = 0x55FFFF;  // a key's name
inline constexpr std::uint32_t panel = 0x000020;
inline constexpr std::uint32_t border = 0x5555FF;
}  // namespace host_colours

// Writes UTF-8 text at pixel (x, y), each character in the text layer's
// glyphs (8x16 half width, 16x16 full width); a character the font lacks
// shows as "?". Clipped to the frame. Returns the x after the text.
int draw_host_text(std::uint32_t* frame, int x, int y, std::string_view utf8, std::uint32_t colour);
// The width in pixels the text takes.
int host_text_width(std::string_view utf8);

// Each pixel of the rectangle [x0, x1) x [y0, y1) at a quarter (shift 2)
// or half (shift 1) of its brightness; clipped to the frame.
void dim_rect(std::uint32_t* frame, int x0, int y0, int x1, int y1, int shift);
// A box with the hosts' border around `fill`; clipped to the frame.
void draw_box(std::uint32_t* frame, int x0, int y0, int x1, int y1, std::uint32_t fill);

// A question in a box in the middle of the dimmed picture: a title in
// yellow, then its lines.
void draw_question(std::uint32_t* frame, std::string_view title, const std::vector<std::string>& lines);

}  // namespace kupra2
