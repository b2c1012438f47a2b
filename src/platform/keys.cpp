#include "platform/keys.h"

#include <cstdio>

namespace kupra2::keys {

std::string describe(std::string_view key) {
    if (key.empty()) return "none";
    if (key == enter) return "enter";
    if (key == escape) return "esc";
    if (key == up) return "up";
    if (key == down) return "down";
    if (key == left) return "left";
    if (key == right) return "right";
    if (key.size() == 1 && key[0] > 0x20 && key[0] < 0x7F) return "char " + std::string(key);
    std::string out = "bytes";
    for (unsigned char c : key) {
        char buf[8];
        std::snprintf(buf, sizeof buf, " %02X", c);
        out += buf;
    }
    return out;
}

}  // namespace kupra2::keys
