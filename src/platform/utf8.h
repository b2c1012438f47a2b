// UTF-8, the form the game's texts are written in and the tools print:
// one code point read from a text, and one written to it. Header-only, so
// that the build-time table generator shares it with the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kupra2 {

// The code point of the UTF-8 sequence at text[i], and its length; -1 for a
// sequence that is not UTF-8 (cut short, too long a form, a surrogate).
inline long decode_utf8(std::string_view text, std::size_t i, std::size_t& length) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
    const auto continuation = [](unsigned char c) { return (c & 0xC0) == 0x80; };
    const unsigned char first = b(0);
    int n;
    long c, least;
    if (first < 0x80) {
        length = 1;
        return first;
    } else if ((first & 0xE0) == 0xC0) {
        n = 2, c = first & 0x1F, least = 0x80;
    } else if ((first & 0xF0) == 0xE0) {
        n = 3, c = first & 0x0F, least = 0x800;
    } else if ((first & 0xF8) == 0xF0) {
        n = 4, c = first & 0x07, least = 0x10000;
    } else {
        return -1;
    }
    if (i + n > text.size()) return -1;
    for (int k = 1; k < n; ++k) {
        if (!continuation(b(k))) return -1;
        c = (c << 6) | (b(k) & 0x3F);
    }
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return -1;
    length = static_cast<std::size_t>(n);
    return c;
}

// Appends a code point of the Basic Multilingual Plane, the only ones the
// game's character sets hold.
inline void append_utf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace kupra2
