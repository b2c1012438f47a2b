// What the window's host draws over the game's picture, never on the
// game's own pages or text layer: the help (F1), the sign that the game is
// held while the window is in the background, and short messages for the
// window's own keys. Drawn in English with the text layer's font, into a
// composed 640x400 frame of 0xRRGGBB pixels, so that it scales with the
// picture.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/host_text.h"

namespace kupra2 {

// The help's lines. In a line, text between { and } is a key's name.
const std::vector<std::string>& help_lines();

// The help over the whole picture, which shows dimmed behind it.
void draw_help(std::uint32_t* frame);
// The held game's sign, over the dimmed picture.
void draw_held(std::uint32_t* frame);
// A message in a box along the picture's bottom edge. A text too wide for
// the picture is broken between words onto up to three lines; one with a
// word too wide for a line keeps its end (a file's name) and loses its
// start.
void draw_message(std::uint32_t* frame, std::string_view utf8);

}  // namespace kupra2
