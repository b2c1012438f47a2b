#include "platform/sjis.h"

#include <algorithm>
#include <cstddef>

namespace kupra2 {

// The tables kupra2-sjisgen writes at build time from the build machine's
// iconv: code page 932 as that machine's C library maps it, the same for
// every host.
namespace sjis_tables {
extern const std::uint16_t single_byte[256];
extern const std::uint16_t double_byte[];
extern const std::uint16_t from_unicode[][2];
extern const std::size_t from_unicode_size;
}  // namespace sjis_tables

namespace {

constexpr std::uint16_t no_single_byte = 0xFFFF;

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The code point of the UTF-8 sequence at text[i], and its length; -1 for a
// sequence that is not UTF-8 (cut short, too long a form, a surrogate).
long decode_utf8(std::string_view text, std::size_t i, std::size_t& length) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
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
        if (!is_continuation(b(k))) return -1;
        c = (c << 6) | (b(k) & 0x3F);
    }
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return -1;
    length = static_cast<std::size_t>(n);
    return c;
}

void append_utf8(std::string& out, std::uint32_t c) {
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

// The Shift-JIS code of a code point, or -1 when code page 932 lacks it.
long sjis_code(long c) {
    const auto* first = sjis_tables::from_unicode;
    const auto* last = first + sjis_tables::from_unicode_size;
    const auto* it = std::lower_bound(first, last, c, [](const std::uint16_t(&e)[2], long v) { return e[0] < v; });
    return it != last && (*it)[0] == c ? (*it)[1] : -1;
}

// The code point of a two-byte code, or 0 when there is none.
std::uint16_t pair_code_point(std::uint8_t lead, std::uint8_t trail) {
    if (!is_sjis_lead(lead) || trail < 0x40 || trail > 0xFC) return 0;
    return sjis_tables::double_byte[(lead - (lead <= 0x9F ? 0x81 : 0xC1)) * 189 + (trail - 0x40)];
}

}  // namespace

std::string sjis(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        std::size_t length = 1;
        const long code = sjis_code(decode_utf8(utf8, i, length));
        if (code < 0) {
            // Not UTF-8, or not in code page 932: one "?" for the sequence
            // and the continuation bytes after its first byte.
            out += '?';
            length = 1;
            while (i + length < utf8.size() && is_continuation(static_cast<unsigned char>(utf8[i + length]))) ++length;
        } else if (code > 0xFF) {
            out += static_cast<char>(code >> 8);
            out += static_cast<char>(code & 0xFF);
        } else {
            out += static_cast<char>(code);
        }
        i += length;
    }
    return out;
}

std::string utf8_from_sjis(std::string_view sjis_text) {
    std::string out;
    out.reserve(sjis_text.size() * 3 / 2);
    for (std::size_t i = 0; i < sjis_text.size();) {
        const auto b = static_cast<std::uint8_t>(sjis_text[i]);
        if (is_sjis_lead(b) && i + 1 < sjis_text.size()) {
            if (const std::uint16_t c = pair_code_point(b, static_cast<std::uint8_t>(sjis_text[i + 1]))) {
                append_utf8(out, c);
                i += 2;
                continue;
            }
        }
        // A single byte; a lead byte without its trail, or a byte code page
        // 932 leaves unused, is one U+FFFD, and what follows is read afresh.
        const std::uint16_t c = sjis_tables::single_byte[b];
        append_utf8(out, c == no_single_byte ? 0xFFFD : c);
        ++i;
    }
    return out;
}

}  // namespace kupra2
