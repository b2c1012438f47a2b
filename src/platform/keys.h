// Key strings as poll_key returns them: the empty text for no key, a
// printable key as its character, Enter as code 13, Escape as 27, and an
// arrow key as the two characters 0 and its scan code.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace kupra2::keys {

inline const std::string none;
inline const std::string enter = "\r";
inline const std::string escape = "\x1b";
inline const std::string up = std::string("\0\x48", 2);
inline const std::string down = std::string("\0\x50", 2);
inline const std::string left = std::string("\0\x4B", 2);
inline const std::string right = std::string("\0\x4D", 2);

// The keys that have a name, with the name key scripts and logs give them.
struct NamedKey {
    std::string_view name;
    const std::string& key;
};
inline const std::array<NamedKey, 6> named = {{
    {"enter", enter},
    {"esc", escape},
    {"left", left},
    {"right", right},
    {"up", up},
    {"down", down},
}};

// A key's name in a key script: its name in the table above, or `char X`
// for a printable key X (the blank included); nothing for a key without
// one.
std::optional<std::string> script_name(std::string_view key);
// The same name put at the end of `out`, with nothing made on the way;
// false, and `out` as it was, for a key without one.
bool append_script_name(std::string& out, std::string_view key);
// The key a script name stands for (the reverse of script_name).
std::optional<std::string> from_script_name(std::string_view name);

// A readable name for any key string: its script name, "none" for no key,
// else "bytes" and its bytes in hex. For logs and tools.
std::string describe(std::string_view key);

}  // namespace kupra2::keys
