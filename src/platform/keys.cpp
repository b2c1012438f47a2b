#include "platform/keys.h"

#include <cstdio>

namespace kupra2::keys {

namespace {

bool printable(char c) { return c >= 0x20 && c < 0x7F; }
constexpr std::string_view char_prefix = "char ";

}  // namespace

std::optional<std::string> script_name(std::string_view key) {
    std::string name;
    if (!append_script_name(name, key)) return std::nullopt;
    return name;
}

bool append_script_name(std::string& out, std::string_view key) {
    for (const NamedKey& k : named)
        if (key == k.key) {
            out += k.name;
            return true;
        }
    if (key.size() == 1 && printable(key[0])) {
        out += char_prefix;
        out += key[0];
        return true;
    }
    return false;
}

std::optional<std::string> from_script_name(std::string_view name) {
    for (const NamedKey& k : named)
        if (name == k.name) return k.key;
    if (name.size() == char_prefix.size() + 1 && name.starts_with(char_prefix) && printable(name.back()))
        return std::string(1, name.back());
    return std::nullopt;
}

std::string describe(std::string_view key) {
    if (key.empty()) return "none";
    if (auto name = script_name(key)) return *name;
    std::string out = "bytes";
    for (unsigned char c : key) {
        char buf[8];
        std::snprintf(buf, sizeof buf, " %02X", c);
        out += buf;
    }
    return out;
}

}  // namespace kupra2::keys
