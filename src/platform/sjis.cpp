#include "platform/sjis.h"

#include <algorithm>
#include <cstddef>

#include "platform/utf8.h"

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
