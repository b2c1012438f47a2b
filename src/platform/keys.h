// Key strings as poll_key returns them: the empty text for no key, a
// printable key as its character, Enter as code 13, Escape as 27, and an
// arrow key as the two characters 0 and its scan code.
#pragma once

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

// A readable name for a key string ("enter", "left", "char a", ...), for
// logs and tools.
std::string describe(std::string_view key);

}  // namespace kupra2::keys
