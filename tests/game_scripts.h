// Key scripts for whole games, shared by the tests that play them: from the
// title into round 1 and 36 moves into columns 0, 1, ..., 5 in turn, on
// which the computer makes its tenth line with the last one.
#pragma once

#include <string>
#include <vector>

namespace kupra2 {

using Script = std::vector<std::string>;

inline Script operator+(Script a, const Script& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
inline Script repeat(const std::string& item, int n) { return Script(n, item); }

inline Script lost_round() {
    Script s = {"enter"};
    for (int move = 0; move < 36; ++move)
        s = s + repeat("left", 5) + repeat("right", move % 6) + Script{"wait 2", "enter", "wait 60"};
    return s;
}
// What the scripted game ends with.
constexpr int lost_score = 2900;
constexpr int lost_place = 8;  // in the shipped table: below 3700, above 2500

// Past the key wait's 200 thrown-away polls (the rest of the last move's
// wait and this one), then its key.
inline const Script past_the_key_wait = {"wait 300", "enter"};

}  // namespace kupra2
