// Shift-JIS (code page 932) texts: the game's texts are written as UTF-8 in
// the source and converted once; the text layer holds Shift-JIS bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kupra2 {

// UTF-8 to Shift-JIS. A character that code page 932 lacks becomes "?".
std::string sjis(std::string_view utf8);
// Shift-JIS to UTF-8. A byte sequence that is not Shift-JIS becomes U+FFFD.
std::string utf8_from_sjis(std::string_view sjis_text);

// True for the first byte of a two-byte Shift-JIS character.
constexpr bool is_sjis_lead(std::uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
// True for a byte that may follow a lead byte.
constexpr bool is_sjis_trail(std::uint8_t b) { return b >= 0x40 && b <= 0xFC && b != 0x7F; }

// The JIS code (row and cell as 0x2121..0x7E7E) of a two-byte Shift-JIS
// character: plain arithmetic, as the machine's text memory wants it.
constexpr std::uint16_t sjis_to_jis(std::uint8_t s1, std::uint8_t s2) {
    int h = (s1 <= 0x9F ? s1 - 0x70 : s1 - 0xB0) * 2;
    int l;
    if (s2 < 0x9F) {
        h -= 1;
        l = s2 - (s2 >= 0x80 ? 0x20 : 0x1F);
    } else {
        l = s2 - 0x7E;
    }
    return static_cast<std::uint16_t>((h << 8) | l);
}

}  // namespace kupra2
