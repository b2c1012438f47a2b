// Writes pictures as PNG files (libpng).
#pragma once

#include <cstdint>
#include <string>

#include "platform/screen.h"

namespace kupra2 {

// 0xRRGGBB pixels, row by row. Returns false and sets error on failure.
bool write_png(const std::string& path, int width, int height, const std::uint32_t* rgb, std::string& error);
// 0xAARRGGBB pixels (straight alpha), row by row, written with their alpha.
bool write_png_rgba(const std::string& path, int width, int height, const std::uint32_t* argb, std::string& error);

// The visible page through the palette with the text layer over it.
bool write_screen_png(const Screen& screen, const std::string& path, std::string& error);

}  // namespace kupra2
