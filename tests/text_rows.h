// Expected rows of the text layer, for tests that check a screen's texts.
#pragma once

#include <initializer_list>
#include <string>

#include "platform/sjis.h"
#include "platform/text_layer.h"

namespace kupra2 {

struct Placed {
    int col;
    const char* text;  // UTF-8
};

// A text row as it should read: each text at its column, the rest blank,
// trailing blanks dropped. Shift-JIS bytes are cells, so it is built in bytes.
inline std::string layout(std::initializer_list<Placed> items) {
    std::string row(TextLayer::columns, ' ');
    for (const Placed& p : items) {
        const std::string s = sjis(p.text);
        row.replace(p.col - 1, s.size(), s);
    }
    while (!row.empty() && row.back() == ' ') row.pop_back();
    return utf8_from_sjis(row);
}

}  // namespace kupra2
