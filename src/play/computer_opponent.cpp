#include "play/computer_opponent.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "core/board_grid.h"

namespace kupra2 {

namespace {

// What a test demands of a cell. K and P are the fixed colours, Q the
// colour of the current pass of the colour loop.
enum class Want { K, P, Q, empty, filled };
constexpr int wants = 5;

// Sets of grid cells, bit i + 8 * j for cell (i, j) of the 8x8 grid.
using CellBits = std::uint64_t;
constexpr CellBits cell_bit(int i, int j) { return CellBits{1} << (i + 8 * j); }

struct Cell {
    int dx, dy;
    Want want;
};

// A test: when all its cells hold what it demands, a choice sets ai_column
// to the target's column; a redraw draws a new random column for as long
// as ai_column names the column x + redraw_dx.
struct Test {
    const char* name;
    std::vector<Cell> cells;
    enum Kind { choice, redraw } kind = choice;
    int target_dx = 0;  // choice: the grid column x + target_dx
    int redraw_dx = 0;  // redraw: the column number x + redraw_dx
    bool only_if_x_above_1 = false;
};

// A block: its anchors (x outer, y inner, both ascending) and the tests run
// at each anchor in order.
struct TestBlock {
    const char* name;
    int x_from, x_to, y_from, y_to;
    bool only_with_many_lines;  // runs only when a side has more than 6 lines
    std::vector<Test> tests;
};

constexpr Want K = Want::K, P = Want::P, Q = Want::Q, E = Want::empty, F = Want::filled;

// A block holds at most this many tests (run_block keeps where each holds).
constexpr std::size_t max_tests = 8;
std::vector<TestBlock> checked(std::vector<TestBlock> blocks) {
    for (const TestBlock& block : blocks)
        if (block.tests.size() > max_tests) throw std::length_error("too many tests in a block");
    return blocks;
}

// The tables keep a block's anchors on its first line and a test a line;
// the formatter leaves them so.
// clang-format off
// Blocks A to D, run once with the fixed colours.
const std::vector<TestBlock> fixed_colour_blocks = checked({
    {"A", 1, 4, 2, 6, false, {
        {"A", {{0, 0, K}, {1, 0, P}, {2, 0, K}, {1, -1, E}}, Test::choice, 1},
    }},
    {"B", 1, 4, 2, 6, false, {
        {"B1", {{0, 0, K}, {1, 0, K}, {2, 0, E}, {2, 1, F}}, Test::choice, 2},
        {"B2", {{0, 0, E}, {1, 0, K}, {2, 0, K}, {0, 1, F}}, Test::choice, 0},
    }},
    {"C", 1, 3, 2, 6, false, {
        {"C1", {{0, 0, K}, {1, 0, P}, {2, 0, K}, {3, 0, E}, {3, 1, F}}, Test::choice, 3},
        {"C2", {{0, 0, E}, {1, 0, K}, {2, 0, P}, {3, 0, K}, {0, 1, F}}, Test::choice, 0},
    }},
    {"D", 1, 4, 2, 6, false, {
        {"D1", {{0, 0, K}, {1, 0, P}, {2, 0, E}, {2, 1, F}}, Test::choice, 2},
        {"D2", {{0, 0, E}, {1, 0, P}, {2, 0, K}, {0, 1, F}}, Test::choice, 0},
    }},
});

// Blocks E to J, run once for each colour of the colour loop.
const std::vector<TestBlock> colour_loop_blocks = checked({
    {"E", 1, 4, 2, 5, true, {
        {"E", {{0, 0, Q}, {1, 1, Q}, {2, 2, Q}, {-1, -1, E}, {-1, 0, F}}, Test::choice, -1},
    }},
    {"F", 2, 6, 2, 5, true, {
        {"F", {{0, 0, Q}, {-1, 1, Q}, {-2, 2, Q}, {1, -1, E}, {1, 0, F}}, Test::choice, 1},
    }},
    {"G", 1, 4, 1, 4, false, {
        {"G", {{0, 0, Q}, {1, 1, Q}, {2, 2, E}, {2, 3, F}}, Test::choice, 2},
    }},
    {"H", 3, 6, 1, 4, false, {
        {"H", {{0, 0, Q}, {-1, 1, Q}, {-2, 2, E}, {-2, 3, F}}, Test::choice, -2},
    }},
    {"I", 1, 6, 2, 4, true, {
        {"I", {{0, 0, Q}, {0, 1, Q}, {0, 2, Q}, {0, -1, E}}, Test::choice, 0},
    }},
    {"J", 1, 4, 1, 6, false, {
        // J1-J4 act only where three Q stand in a row from the anchor.
        {"J1", {{0, 0, Q}, {1, 0, Q}, {2, 0, Q}, {3, 0, E}, {3, 1, F}}, Test::choice, 3},
        {"J2", {{0, 0, Q}, {1, 0, Q}, {2, 0, Q}, {3, 1, E}}, Test::redraw, 0, 2},
        {"J3", {{0, 0, Q}, {1, 0, Q}, {2, 0, Q}, {-1, 0, E}, {-1, 1, F}}, Test::choice, -1, 0, true},
        {"J4", {{0, 0, Q}, {1, 0, Q}, {2, 0, Q}, {-1, 1, E}}, Test::redraw, 0, -2},
        {"J5", {{0, 0, Q}, {1, 0, Q}, {3, 0, Q}, {2, 0, E}, {2, 1, F}}, Test::choice, 2},
        {"J6", {{0, 0, Q}, {2, 0, Q}, {3, 0, Q}, {1, 0, E}, {1, 1, F}}, Test::choice, 1},
    }},
});
// clang-format on

bool holds(int v, Want want, int q) {
    switch (want) {
        case Want::K: return v == computer_piece;
        case Want::P: return v == player_piece;
        case Want::Q: return v == q;
        case Want::empty: return is_empty(v);
        case Want::filled: return is_filled(v);
    }
    return false;
}

// The cells of the grid that meet each demand, for the colour q.
using GridCells = std::array<CellBits, wants>;
GridCells grid_cells(const BoardGrid& grid, int q) {
    GridCells g{};
    for (int j = 0; j < 8; ++j)
        for (int i = 0; i < 8; ++i) {
            const int v = grid.at(i, j);
            for (const Want w : {Want::K, Want::P, Want::Q, Want::empty, Want::filled})
                g[static_cast<int>(w)] |= holds(v, w, q) ? cell_bit(i, j) : 0;
        }
    return g;
}

// A uniform random column 0-5, with no test of whether it is open.
float random_column(Game& g) { return std::floor(g.machine.random_unit() * 6.0f); }

// The anchors (bit x + 8 * y) at which every cell of the test holds what
// it demands: the grid's cells that meet each cell's demand, moved back by
// the cell's place from the anchor, all taken together.
CellBits anchors_where_it_holds(const Test& t, const GridCells& grid) {
    CellBits at = ~CellBits{0};
    for (const Cell& c : t.cells) {
        const int offset = c.dx + 8 * c.dy;
        const CellBits cells = grid[static_cast<int>(c.want)];
        at &= offset >= 0 ? cells >> offset : cells << -offset;
    }
    return at;
}

void run_block(Game& g, const TestBlock& block, const GridCells& grid) {
    // The tests read the grid alone, which nothing here changes: where each
    // holds is known before the anchors are visited in order.
    std::array<CellBits, max_tests> holds_at{};
    CellBits any = 0;
    for (std::size_t k = 0; k < block.tests.size(); ++k)
        any |= holds_at[k] = anchors_where_it_holds(block.tests[k], grid);
    for (int x = block.x_from; x <= block.x_to; ++x)
        for (int y = block.y_from; y <= block.y_to; ++y) {
            const CellBits anchor = cell_bit(x, y);
            if (!(any & anchor)) continue;
            for (std::size_t k = 0; k < block.tests.size(); ++k) {
                const Test& t = block.tests[k];
                if (t.only_if_x_above_1 && x <= 1) continue;
                if (!(holds_at[k] & anchor)) continue;
                if (t.kind == Test::choice) {
                    g.s.ai_column = static_cast<float>(x + t.target_dx - 1);
                } else {
                    while (as_int(g.s.ai_column) == x + t.redraw_dx) g.s.ai_column = random_column(g);
                }
            }
        }
}

}  // namespace

void choose_computer_column(Game& g) {
    sample_board(g);
    // A random open column, folded so that the middle columns come more
    // often than the two at the edges.
    do {
        int r = static_cast<int>(std::floor(g.machine.random_unit() * 14.0f)) + 1;
        if (r >= 11) r -= 9;
        if (r >= 7) r -= 5;
        g.s.ai_column = static_cast<float>(r - 1);
    } while (g.s.grid.at(as_int(g.s.ai_column) + 1, 1) != empty_cell);
    // Blocks A to D, whose tests look for fixed colours. The tests change
    // nothing of the grid, so its cells are sorted by demand once a colour.
    const GridCells fixed = grid_cells(g.s.grid, 0);
    for (const TestBlock& block : fixed_colour_blocks) run_block(g, block, fixed);
    // The colour loop: the computer's colour, then the player's, which
    // thereby has the last word.
    const bool many_lines = g.s.player_lines > 6 || g.s.computer_lines > 6;
    for (int q : {computer_piece, player_piece}) {
        const GridCells cells = grid_cells(g.s.grid, q);
        for (const TestBlock& block : colour_loop_blocks)
            if (!block.only_with_many_lines || many_lines) run_block(g, block, cells);
    }
    // ai_column holds the last choice.
}

}  // namespace kupra2
