// A set of the picture's 400 pixel rows, one bit each: the rows a host has
// to compose and compare again because the display or the text layer wrote
// them since its last present.
#pragma once

#include <bitset>
#include <utility>

namespace kupra2 {

constexpr int picture_rows = 400;
using PictureRows = std::bitset<picture_rows>;

// The first and one past the last row of the set; {0, 0} when it is empty.
inline std::pair<int, int> row_range(const PictureRows& rows) {
    if (rows.none()) return {0, 0};
    int first = 0, last = picture_rows;
    while (!rows[first]) ++first;
    while (!rows[last - 1]) --last;
    return {first, last};
}

}  // namespace kupra2
