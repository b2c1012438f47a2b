// A line of an input file shown in an error message: the start of it, with
// bytes that are not printable ASCII written as \xNN, so that a long or
// binary line cannot flood the report.
#pragma once

#include <cstddef>
#include <cstdio>
#include <istream>
#include <string>
#include <string_view>

namespace kupra2 {

inline std::string excerpt(std::string_view s, std::size_t most = 40) {
    std::string out;
    for (std::size_t i = 0; i < s.size() && i < most; ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    if (s.size() > most) out += "...";
    return out;
}

// Reads a line (without its '\n') of at most `most` bytes. Returns false at
// the end of the input; a longer line sets `too_long`, holds its first
// `most` bytes and is not read further.
inline bool read_bounded_line(std::istream& in, std::string& line, std::size_t most, bool& too_long) {
    line.clear();
    too_long = false;
    std::streambuf* buf = in.rdbuf();
    for (;;) {
        const int c = buf->sbumpc();
        if (c == std::char_traits<char>::eof()) {
            if (line.empty()) in.setstate(std::ios::eofbit);
            return !line.empty();
        }
        if (c == '\n') return true;
        if (line.size() == most) {
            too_long = true;
            return true;
        }
        line += static_cast<char>(c);
    }
}

}  // namespace kupra2
