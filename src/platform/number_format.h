// Numbers as the game writes them: the shortest decimal form.
#pragma once

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

namespace kupra2 {

// Whole numbers as their digits alone (0 as "0", no sign for zero); other
// values as the shortest form that reads back as the same single-precision
// number. Game numbers are single precision.
inline std::string shortest_decimal(double x) {
    if (std::isfinite(x) && x == std::floor(x) && std::abs(x) < 1e15) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.0f", x == 0 ? 0.0 : x);
        return buf;
    }
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, static_cast<float>(x));
    return std::string(buf, r.ptr);
}

}  // namespace kupra2
