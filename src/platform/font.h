// The text layer's glyphs: full-width 16x16 from a JIS X 0213 plane 1
// bitmap font, half-width 8x16; converted at build time.
#pragma once

#include <cstdint>

namespace kupra2 {

// 16 rows of 2 bytes (left byte first, most significant bit leftmost) for a
// JIS code 0x2121..0x7E7E, or nullptr when the font has no such glyph.
const std::uint8_t* full_width_glyph(std::uint16_t jis);
// 16 rows of 1 byte for a single-byte code, or nullptr.
const std::uint8_t* half_width_glyph(std::uint8_t code);

}  // namespace kupra2
