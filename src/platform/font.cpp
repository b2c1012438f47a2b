#include "platform/font.h"

namespace kupra2 {

// Filled in by the build's font conversion.
extern const std::uint8_t full_width_glyphs[94 * 94][32];
extern const std::uint8_t full_width_present[94 * 94];
extern const std::uint8_t half_width_glyphs[256][16];
extern const std::uint8_t half_width_present[256];

const std::uint8_t* full_width_glyph(std::uint16_t jis) {
    const int row = (jis >> 8) - 0x21, cell = (jis & 0xFF) - 0x21;
    if (row < 0 || row >= 94 || cell < 0 || cell >= 94) return nullptr;
    const int i = row * 94 + cell;
    return full_width_present[i] ? full_width_glyphs[i] : nullptr;
}

const std::uint8_t* half_width_glyph(std::uint8_t code) {
    return half_width_present[code] ? half_width_glyphs[code] : nullptr;
}

}  // namespace kupra2
