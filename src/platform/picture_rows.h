// A set of the picture's 400 pixel rows, one bit each: the rows a host has
// to compose and compare again because the display or the text layer wrote
// them since its last present.
#pragma once

#include <algorithm>
#include <bitset>
#include <utility>

namespace kupra2 {

constexpr int picture_rows = 400;
constexpr int picture_columns = 640;
using PictureRows = std::bitset<picture_rows>;

// The part of the picture a host composes and compares again: rows, and the
// columns [left, right) of them that hold every change (the text layer
// knows which of its cells it wrote; the display writes whole rows). Empty
// when no row is in it.
struct PictureArea {
    PictureRows rows;
    int left = picture_columns, right = 0;

    static PictureArea whole() {
        PictureArea a;
        a.rows.set();
        a.left = 0;
        a.right = picture_columns;
        return a;
    }
    bool empty() const { return rows.none(); }
    // Adds rows of every column.
    void add_whole_rows(const PictureRows& more) {
        if (more.none()) return;
        rows |= more;
        left = 0;
        right = picture_columns;
    }
    // Adds the columns [l, r) of the rows.
    void add(const PictureRows& more, int l, int r) {
        if (more.none() || l >= r) return;
        rows |= more;
        left = std::min(left, l);
        right = std::max(right, r);
    }
    PictureArea& operator|=(const PictureArea& other) {
        add(other.rows, other.left, other.right);
        return *this;
    }
    void clear() { *this = PictureArea(); }
};

// The first and one past the last row of the set; {0, 0} when it is empty.
inline std::pair<int, int> row_range(const PictureRows& rows) {
    if (rows.none()) return {0, 0};
    int first = 0, last = picture_rows;
    while (!rows[first]) ++first;
    while (!rows[last - 1]) --last;
    return {first, last};
}

}  // namespace kupra2
