// The graphics side of the display: pages, palette, world windows and every
// drawing operation, checked against pixels worked out by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/display.h"
#include "platform/screen.h"

namespace kupra2 {
namespace {

using Pixel = std::pair<int, int>;
constexpr double pi = std::numbers::pi;

// Every pixel of the active page that holds colour c.
std::set<Pixel> pixels_of(const Display& d, int c) {
    std::set<Pixel> out;
    for (int y = 0; y < Display::height; ++y)
        for (int x = 0; x < Display::width; ++x)
            if (d.page_pixel(d.active_page(), x, y) == c) out.insert({x, y});
    return out;
}

int count_of(const Display& d, int c) { return static_cast<int>(pixels_of(d, c).size()); }

struct Extent {
    int min_x = 10000, max_x = -1, min_y = 10000, max_y = -1;
    bool operator==(const Extent&) const = default;
};

void PrintTo(const Extent& e, std::ostream* os) {
    *os << "x " << e.min_x << "-" << e.max_x << ", y " << e.min_y << "-" << e.max_y;
}

Extent extent_of(const std::set<Pixel>& px) {
    Extent e;
    for (auto [x, y] : px) {
        e.min_x = std::min(e.min_x, x);
        e.max_x = std::max(e.max_x, x);
        e.min_y = std::min(e.min_y, y);
        e.max_y = std::max(e.max_y, y);
    }
    return e;
}

// The background tile of the playing screen and its pixels as the game's
// screen table gives them (X = colour 12, . = colour 0).
const std::string background_tile(
    "\x00\x00\x08\x08"
    "\x00\x00\x14\x14"
    "\x00\x00\xE3\xE3"
    "\x00\x00\xFC\xFC"
    "\x00\x00\x27\x27"
    "\x00\x00\xDA\xDA",
    24);
const char* const background_rows[6] = {"....X...", "...X.X..", "XXX...XX", "XXXXXX..", "..X..XXX", "XX.XX.X."};

int background_at(int x, int y) { return background_rows[y % 6][x % 8] == 'X' ? 12 : 0; }

// --- palette ------------------------------------------------------------------

TEST(Palette, StartsAndResetsToTheBasicStartUpPalette) {
    const int expected[16] = {0x000, 0x00F, 0x0F0, 0x0FF, 0xF00, 0xF0F, 0xFF0, 0xFFF,
                              0x777, 0x00A, 0x0A0, 0x0AA, 0xA00, 0xA0A, 0xAA0, 0xAAA};
    Display d;
    for (int i = 0; i < 16; ++i) EXPECT_EQ(d.palette(i), expected[i]) << "entry " << i;
    for (int i = 0; i < 16; ++i) d.set_palette(i, 0x123);
    d.reset_palette();
    for (int i = 0; i < 16; ++i) EXPECT_EQ(d.palette(i), expected[i]) << "entry " << i;
}

TEST(Palette, GrbValuesBecomeRgb) {
    // 0xGRB: green in bits 8-11, red in 4-7, blue in 0-3.
    const struct {
        int grb;
        std::uint32_t rgb;
    } cases[] = {
        {0x0F0, 0xFF0000}, {0xF00, 0x00FF00}, {0x00F, 0x0000FF},
        {0x777, 0x777777}, {2500, 0xCC9944},  // 0x9C4, as the game writes it in decimal
        {4000, 0xAAFF00},                     // 0xFA0
    };
    for (const auto& c : cases) EXPECT_EQ(grb_to_rgb(c.grb), c.rgb) << "grb " << c.grb;
}

TEST(Palette, PixelAtReturnsTheIndexWhateverTheEntryShows) {
    Screen screen;
    Display& d = screen.gfx;
    d.fill_box({10, 10}, {20, 20}, 14);
    d.set_palette(14, 0x000);
    EXPECT_EQ(d.pixel_at({15, 15}), 14);
    // A palette change recolours every pixel of that index on the frame.
    std::vector<std::uint32_t> frame(Display::width * Display::height);
    d.set_palette(14, 4000);
    compose_frame(screen, frame.data());
    EXPECT_EQ(frame[15 * Display::width + 15], 0xAAFF00u);
    EXPECT_EQ(frame[5 * Display::width + 5], 0x000000u);
}

// --- world windows --------------------------------------------------------------

TEST(WorldWindow, MapsTheGameWindowsOntoTheirPixels) {
    struct Case {
        const char* what;
        double x1, y1, x2, y2;  // the window
        double wx, wy;          // a world point
        int px, py;             // the pixel it lands on
    };
    const Case cases[] = {
        // Board window: the field's column lines and its top and bottom.
        {"board x=0", -2, -1, 8, 6, 0, 0, 128, 57},
        {"board x=1", -2, -1, 8, 6, 1, 0, 192, 57},
        {"board x=2", -2, -1, 8, 6, 2, 0, 256, 57},
        {"board x=3", -2, -1, 8, 6, 3, 0, 320, 57},
        {"board x=4", -2, -1, 8, 6, 4, 0, 383, 57},
        {"board x=5", -2, -1, 8, 6, 5, 0, 447, 57},
        {"board x=6", -2, -1, 8, 6, 6, 6, 511, 399},
        // Board window: gauges and score frames.
        {"left gauge", -2, -1, 8, 6, -1.5, 1, 32, 114},
        {"left gauge", -2, -1, 8, 6, -0.5, 6, 96, 399},
        {"right gauge", -2, -1, 8, 6, 6.5, 1, 543, 114},
        {"right gauge", -2, -1, 8, 6, 7.5, 6, 607, 399},
        {"left frame", -2, -1, 8, 6, -1.7, -0.47, 19, 30},
        {"left frame", -2, -1, 8, 6, -0.2, -0.1, 115, 51},
        {"right frame", -2, -1, 8, 6, 6.3, -0.47, 530, 30},
        {"right frame", -2, -1, 8, 6, 7.8, -0.1, 626, 51},
        // Play window: a picture put at column c starts one pixel right of
        // the column line.
        {"play c=0", -2.02, -1.02, 7.98, 5.98, 0, 0, 129, 58},
        {"play c=1", -2.02, -1.02, 7.98, 5.98, 1, 0, 193, 58},
        {"play c=2", -2.02, -1.02, 7.98, 5.98, 2, 0, 257, 58},
        {"play c=3", -2.02, -1.02, 7.98, 5.98, 3, 0, 321, 58},
        {"play c=4", -2.02, -1.02, 7.98, 5.98, 4, 0, 385, 58},
        {"play c=5", -2.02, -1.02, 7.98, 5.98, 5, 5.98, 449, 399},
        // Picture window: the corners of the picture block.
        {"picture top left", -1032, -645, 1058, 685, 203, 117, 378, 229},
        {"picture bottom right", -1032, -645, 1058, 685, 399, 299, 438, 283},
    };
    Display d;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        d.set_window(c.x1, c.y1, c.x2, c.y2);
        EXPECT_EQ(d.map_x(c.wx), c.px);
        EXPECT_EQ(d.map_y(c.wy), c.py);
    }
}

TEST(WorldWindow, WithoutAWindowPointsArePixelsRoundedHalvesUp) {
    Display d;
    d.set_window(-2, -1, 8, 6);
    d.reset_window();
    EXPECT_FALSE(d.has_window());
    EXPECT_EQ(d.map_x(10), 10);
    EXPECT_EQ(d.map_x(10.49), 10);
    EXPECT_EQ(d.map_x(10.5), 11);
    EXPECT_EQ(d.map_x(-0.5), 0);
    EXPECT_EQ(d.map_y(-0.51), -1);
}

TEST(WorldWindow, DrawingGoesThroughTheWindow) {
    Display d;
    d.set_window(-2, -1, 8, 6);
    d.fill_box({0, 0}, {6, 6}, 2);
    d.draw_line({1, 0}, {1, 6}, 6);
    EXPECT_EQ(extent_of(pixels_of(d, 2)), (Extent{128, 511, 57, 399}));
    std::set<Pixel> line;
    for (int y = 57; y <= 399; ++y) line.insert({192, y});
    EXPECT_EQ(pixels_of(d, 6), line);
    EXPECT_EQ(count_of(d, 2) + count_of(d, 6), 384 * 343);
}

// --- lines and boxes ----------------------------------------------------------------

TEST(Lines, DrawTheNearestPixelsWithBothEndPoints) {
    struct Case {
        const char* what;
        Point a, b;
        std::vector<Pixel> pixels;
    };
    const Case cases[] = {
        {"shallow",
         {10, 10},
         {20, 14},
         {{10, 10},
          {11, 10},
          {12, 11},
          {13, 11},
          {14, 12},
          {15, 12},
          {16, 12},
          {17, 13},
          {18, 13},
          {19, 14},
          {20, 14}}},
        {"steep",
         {5, 5},
         {9, 15},
         {{5, 5}, {5, 6}, {6, 7}, {6, 8}, {7, 9}, {7, 10}, {7, 11}, {8, 12}, {8, 13}, {9, 14}, {9, 15}}},
        {"horizontal", {30, 7}, {34, 7}, {{30, 7}, {31, 7}, {32, 7}, {33, 7}, {34, 7}}},
        {"vertical", {3, 40}, {3, 37}, {{3, 37}, {3, 38}, {3, 39}, {3, 40}}},
        {"diagonal", {50, 50}, {46, 54}, {{50, 50}, {49, 51}, {48, 52}, {47, 53}, {46, 54}}},
        {"one point", {60, 61}, {60, 61}, {{60, 61}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::set<Pixel> expected(c.pixels.begin(), c.pixels.end());
        // Either direction gives the same pixels.
        for (bool reversed : {false, true}) {
            Display d;
            if (reversed)
                d.draw_line(c.b, c.a, 5);
            else
                d.draw_line(c.a, c.b, 5);
            EXPECT_EQ(pixels_of(d, 5), expected) << (reversed ? "reversed" : "forward");
        }
    }
}

// The active page, pixel by pixel.
std::vector<int> page_of(const Display& d) {
    const std::uint8_t* page = d.page_data(d.active_page());
    return std::vector<int>(page, page + Display::width * Display::height);
}

// Straight lines are filled as runs of a row or a column; they must put
// exactly the pixels a plain line drawn pixel by pixel puts, clipped to the
// page, whichever end comes first.
void plain_line(std::vector<int>& page, int x0, int y0, int x1, int y1, int c) {
    const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
    const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    int err = dx + dy;
    for (;;) {
        if (x0 >= 0 && y0 >= 0 && x0 < Display::width && y0 < Display::height) page[y0 * Display::width + x0] = c;
        if (x0 == x1 && y0 == y1) break;
        const int e2 = 2 * err;
        if (e2 >= dy) err += dy, x0 += sx;
        if (e2 <= dx) err += dx, y0 += sy;
    }
}

TEST(Lines, RowAndColumnRunsPutThePixelsOfAPlainLine) {
    struct Case {
        const char* what;
        int x0, y0, x1, y1;
    };
    const Case cases[] = {
        {"row inside", 10, 20, 200, 20},
        {"row of one pixel", 7, 7, 7, 7},
        {"row over the left edge", -30, 5, 12, 5},
        {"row over the right edge", 600, 399, 900, 399},
        {"row across the page", -5, 0, 700, 0},
        {"row left of the page", -9, 50, -1, 50},
        {"row right of the page", 640, 50, 700, 50},
        {"row above the page", 10, -1, 20, -1},
        {"row below the page", 10, 400, 20, 400},
        {"row at the far coordinates", -10000000, 123, 10000000, 123},
        {"column inside", 33, 3, 33, 390},
        {"column over the top", 0, -40, 0, 10},
        {"column over the bottom", 639, 380, 639, 450},
        {"column down the page", 320, -1, 320, 400},
        {"column left of the page", -1, 10, -1, 20},
        {"column below the page", 5, 400, 5, 420},
        {"one row's step", 10, 10, 30, 11},
        {"one column's step", 70, 10, 71, 40},
        {"shallow slope over the edge", -20, 10, 50, 30},
        {"steep slope over the bottom", 600, 350, 620, 430},
        {"diagonal into the corner", 630, 390, 650, 410},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (bool reversed : {false, true}) {
            Display d;
            d.fill_box({100, 100}, {110, 110}, 9);  // something under the line that must stay
            std::vector<int> expected = page_of(d);
            if (reversed) {
                d.draw_line({double(c.x1), double(c.y1)}, {double(c.x0), double(c.y0)}, 13);
                plain_line(expected, c.x1, c.y1, c.x0, c.y0, 13);
            } else {
                d.draw_line({double(c.x0), double(c.y0)}, {double(c.x1), double(c.y1)}, 13);
                plain_line(expected, c.x0, c.y0, c.x1, c.y1, 13);
            }
            ASSERT_EQ(page_of(d), expected) << (reversed ? "reversed" : "forward");
        }
    }
}

TEST(Boxes, OutlineAndFillPutThePixelsOfPlainLines) {
    struct Case {
        const char* what;
        int x1, y1, x2, y2;
    };
    const Case cases[] = {
        {"inside", 50, 60, 70, 65},
        {"one pixel", 9, 9, 9, 9},
        {"one row", 5, 300, 400, 300},
        {"one column", 600, 3, 600, 333},
        {"over every edge", -1, -1, 640, 400},
        {"over the top left corner", -50, -20, 30, 40},
        {"wholly right of the page", 641, 10, 700, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Display outline, filled;
        std::vector<int> expected_outline = page_of(outline), expected_fill = expected_outline;
        const Point a{double(c.x1), double(c.y1)}, b{double(c.x2), double(c.y2)};
        outline.draw_box(b, a, 6);
        plain_line(expected_outline, c.x1, c.y1, c.x2, c.y1, 6);
        plain_line(expected_outline, c.x2, c.y1, c.x2, c.y2, 6);
        plain_line(expected_outline, c.x2, c.y2, c.x1, c.y2, 6);
        plain_line(expected_outline, c.x1, c.y2, c.x1, c.y1, 6);
        EXPECT_EQ(page_of(outline), expected_outline);
        filled.fill_box(b, a, 6);
        for (int y = c.y1; y <= c.y2; ++y) plain_line(expected_fill, c.x1, y, c.x2, y, 6);
        EXPECT_EQ(page_of(filled), expected_fill);
    }
}

TEST(Boxes, OutlineHasItsFourEdgesAndLeavesTheInside) {
    std::set<Pixel> expected;
    for (int x = 100; x <= 110; ++x) expected.insert({x, 50}), expected.insert({x, 60});
    for (int y = 50; y <= 60; ++y) expected.insert({100, y}), expected.insert({110, y});
    for (auto [a, b] :
         {std::pair<Point, Point>{{100, 50}, {110, 60}}, {{110, 60}, {100, 50}}, {{100, 60}, {110, 50}}}) {
        Display d;
        d.fill_box({0, 0}, {639, 399}, 9);
        d.draw_box(a, b, 3);
        EXPECT_EQ(pixels_of(d, 3), expected);
        EXPECT_EQ(d.pixel_at({105, 55}), 9);
    }
}

TEST(Boxes, FilledBoxIncludesItsEdges) {
    Display d;
    d.fill_box({110, 60}, {100, 50}, 4);
    const std::set<Pixel> px = pixels_of(d, 4);
    EXPECT_EQ(px.size(), 11u * 11u);
    EXPECT_EQ(extent_of(px), (Extent{100, 110, 50, 60}));
}

// --- clipping ------------------------------------------------------------------------

TEST(Clipping, ShapesPartlyOffThePageKeepOnlyTheirPixelsOnIt) {
    struct Case {
        const char* what;
        bool filled;  // fill_box, else draw_line
        Point a, b;
        int x1, y1, x2, y2;  // the pixel rectangle expected on the page, empty if x1 > x2
    };
    const Case cases[] = {
        {"box over the top left corner", true, {-50, -50}, {10, 10}, 0, 0, 10, 10},
        {"box over the right edge", true, {630, 10}, {700, 12}, 630, 10, 639, 12},
        {"box over the bottom edge", true, {20, 390}, {25, 1000}, 20, 390, 25, 399},
        {"box right of the page", true, {700, 10}, {800, 20}, 1, 1, 0, 0},
        {"box left of the page", true, {-80, 10}, {-1, 20}, 1, 1, 0, 0},
        {"box above the page", true, {10, -30}, {20, -5}, 1, 1, 0, 0},
        {"box below the page", true, {10, 400}, {20, 500}, 1, 1, 0, 0},
        {"line across the page", false, {-10, 5}, {700, 5}, 0, 5, 639, 5},
        {"line down through the bottom", false, {8, 390}, {8, 410}, 8, 390, 8, 399},
        {"line left of the page", false, {-5, -5}, {-1, 500}, 1, 1, 0, 0},
        {"line below the page", false, {-5, 400}, {700, 450}, 1, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Display d;
        if (c.filled)
            d.fill_box(c.a, c.b, 4);
        else
            d.draw_line(c.a, c.b, 4);
        std::set<Pixel> expected;
        for (int y = c.y1; y <= c.y2; ++y)
            for (int x = c.x1; x <= c.x2; ++x) expected.insert({x, y});
        EXPECT_EQ(pixels_of(d, 4), expected);
    }
}

TEST(Clipping, DiagonalLineEntersAtTheCorner) {
    Display d;
    d.draw_line({-20, -20}, {20, 20}, 7);
    d.draw_line({630, 395}, {650, 415}, 7);
    std::set<Pixel> expected;
    for (int k = 0; k <= 20; ++k) expected.insert({k, k});
    for (int k = 0; k <= 4; ++k) expected.insert({630 + k, 395 + k});
    EXPECT_EQ(pixels_of(d, 7), expected);
}

TEST(Clipping, GroundStripBoxBoundsATileFillWithItsTopEdgeAlone) {
    // The title screen's ground strip: a box whose left, right and bottom
    // edges lie just off the page, then a tile fill below its top edge.
    Display d;
    d.draw_box({-1, 338}, {640, 400}, 4);
    std::set<Pixel> top;
    for (int x = 0; x < 640; ++x) top.insert({x, 338});
    EXPECT_EQ(pixels_of(d, 4), top);
    d.tile_fill({10, 340}, background_tile, 4);
    for (int y = 0; y < Display::height; ++y)
        for (int x = 0; x < Display::width; ++x) {
            const int expected = y < 338 ? 0 : y == 338 ? 4 : background_at(x, y);
            ASSERT_EQ(d.pixel_at({double(x), double(y)}), expected) << x << "," << y;
        }
}

// --- circles, ellipses and arcs -------------------------------------------------------

TEST(Circles, EllipseExtentFollowsAspectWithTheLargerRadiusR) {
    struct Case {
        double aspect;
        Extent e;
    };
    const Case cases[] = {
        {1.0, {270, 370, 150, 250}},
        {0.5, {270, 370, 175, 225}},  // flat: vertical radius r/2
        {0.8, {270, 370, 160, 240}},
        {2.0, {295, 345, 150, 250}},  // tall: horizontal radius r/2
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.aspect);
        Display d;
        d.draw_circle({320, 200}, 50, 3, std::nullopt, std::nullopt, c.aspect);
        EXPECT_EQ(extent_of(pixels_of(d, 3)), c.e);
        // The four extreme points themselves are on the curve.
        EXPECT_EQ(d.pixel_at({double(c.e.min_x), 200}), 3);
        EXPECT_EQ(d.pixel_at({double(c.e.max_x), 200}), 3);
        EXPECT_EQ(d.pixel_at({320, double(c.e.min_y)}), 3);
        EXPECT_EQ(d.pixel_at({320, double(c.e.max_y)}), 3);
    }
}

TEST(Circles, OutlineIsClosedForAFill) {
    for (double aspect : {1.0, 0.3, 2.0}) {
        SCOPED_TRACE(aspect);
        Display d;
        d.draw_circle({320, 200}, 40, 3, std::nullopt, std::nullopt, aspect);
        d.flood_fill({320, 200}, 5, 3);
        EXPECT_EQ(d.pixel_at({0, 0}), 0);
        EXPECT_EQ(d.pixel_at({639, 399}), 0);
        EXPECT_GT(count_of(d, 5), 0);
        EXPECT_EQ(count_of(d, 5) + count_of(d, 3) + count_of(d, 0), 640 * 400);
        const Extent inside = extent_of(pixels_of(d, 5));
        const Extent ring = extent_of(pixels_of(d, 3));
        EXPECT_GT(inside.min_x, ring.min_x);
        EXPECT_LT(inside.max_x, ring.max_x);
        EXPECT_GT(inside.min_y, ring.min_y);
        EXPECT_LT(inside.max_y, ring.max_y);
    }
}

TEST(Circles, RadiusIsInWorldXUnitsUnderAWindow) {
    // The left side label's letter O: aspect 2 under the board window, so
    // the vertical radius is 0.3 x 63.9 pixels and the horizontal half that.
    Display d;
    d.set_window(-2, -1, 8, 6);
    d.draw_circle({-1, 0.5}, 0.3, 3, std::nullopt, std::nullopt, 2);
    EXPECT_EQ(extent_of(pixels_of(d, 3)), (Extent{54, 73, 66, 105}));
}

TEST(Circles, ArcsRunCounterClockwiseFromEastWithUpAtHalfPi) {
    // Centre (320, 200), radius 50: east (370, 200), up (320, 150),
    // west (270, 200), down (320, 250).
    const Pixel east{370, 200}, up{320, 150}, west{270, 200}, down{320, 250};
    struct Case {
        const char* what;
        double start;
        std::optional<double> end;
        std::vector<Pixel> on, off;
        int side;  // 1: every pixel has x >= 320; 2: y <= 200; 3: y >= 200; 4: x <= 320
    };
    const Case cases[] = {
        {"east to up", 0, pi / 2, {east, up}, {west, down}, 2},
        {"up to west", pi / 2, pi, {up, west}, {east, down}, 4},
        {"down past east to up", 3 * pi / 2, pi / 2, {down, east, up}, {west}, 1},
        {"start alone runs to two pi", pi, std::nullopt, {west, down, east}, {up}, 3},
        {"as the game writes a lower half", 3.14, 2 * pi, {west, down, east}, {up}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Display d;
        d.draw_circle({320, 200}, 50, 3, c.start, c.end);
        for (auto [x, y] : c.on) EXPECT_EQ(d.pixel_at({double(x), double(y)}), 3) << x << "," << y;
        for (auto [x, y] : c.off) EXPECT_EQ(d.pixel_at({double(x), double(y)}), 0) << x << "," << y;
        for (auto [x, y] : pixels_of(d, 3)) {
            const bool ok = c.side == 1 ? x >= 320 : c.side == 2 ? y <= 200 : c.side == 3 ? y >= 200 : x <= 320;
            ASSERT_TRUE(ok) << "pixel " << x << "," << y << " on the wrong side";
        }
    }
}

TEST(Circles, ArcOfAnEllipseEndsOnBothRadii) {
    // Aspect 2: horizontal radius 25, vertical 50.
    Display d;
    d.draw_circle({320, 200}, 50, 3, 0.0, pi / 2, 2.0);
    EXPECT_EQ(d.pixel_at({345, 200}), 3);
    EXPECT_EQ(d.pixel_at({320, 150}), 3);
    EXPECT_EQ(extent_of(pixels_of(d, 3)), (Extent{320, 345, 150, 200}));
}

TEST(Circles, CircleOverTheEdgeIsClipped) {
    Display d;
    d.draw_circle({0, 0}, 30, 3);
    EXPECT_EQ(d.pixel_at({30, 0}), 3);
    EXPECT_EQ(d.pixel_at({0, 30}), 3);
    // Nothing wraps round to the far side of the page.
    for (auto [x, y] : pixels_of(d, 3)) ASSERT_TRUE(x <= 30 && y <= 30) << x << "," << y;
}

// --- flood fill ------------------------------------------------------------------

TEST(FloodFill, StopsAtADiagonalBorder) {
    // A diagonal line touches only corner to corner; a four-way fill does
    // not slip through it, whichever way the line leans.
    {
        Display d;
        d.draw_line({0, 0}, {399, 399}, 7);
        d.flood_fill({300, 10}, 5, 7);
        for (int y = 0; y < Display::height; ++y)
            for (int x = 0; x < Display::width; ++x) {
                const int expected = x == y ? 7 : x > y ? 5 : 0;
                ASSERT_EQ(d.pixel_at({double(x), double(y)}), expected) << x << "," << y;
            }
    }
    {
        Display d;
        d.draw_line({399, 0}, {0, 399}, 7);
        d.flood_fill({10, 10}, 5, 7);
        for (int y = 0; y < Display::height; ++y)
            for (int x = 0; x < Display::width; ++x) {
                const int expected = x + y == 399 ? 7 : x + y < 399 ? 5 : 0;
                ASSERT_EQ(d.pixel_at({double(x), double(y)}), expected) << x << "," << y;
            }
    }
}

TEST(FloodFill, RegionIsDecidedByTheBorderColourAlone) {
    // Inside a colour-7 box: a wall of the fill colour itself and a line of
    // another colour. The fill passes both and paints the whole inside.
    Display d;
    d.draw_box({100, 100}, {200, 200}, 7);
    d.draw_line({150, 101}, {150, 199}, 5);
    d.draw_line({101, 130}, {199, 130}, 3);
    d.flood_fill({120, 150}, 5, 7);
    std::set<Pixel> inside;
    for (int y = 101; y <= 199; ++y)
        for (int x = 101; x <= 199; ++x) inside.insert({x, y});
    EXPECT_EQ(pixels_of(d, 5), inside);
    EXPECT_EQ(count_of(d, 7), 400);
    EXPECT_EQ(count_of(d, 3), 0);
}

TEST(FloodFill, FillColourMayBeTheBorderColour) {
    // The face's body: outline and fill both in the piece colour.
    Display d;
    d.draw_box({10, 10}, {20, 20}, 14);
    d.flood_fill({15, 15}, 14, 14);
    EXPECT_EQ(count_of(d, 14), 11 * 11);
    EXPECT_EQ(d.pixel_at({21, 15}), 0);
}

TEST(FloodFill, SeedOnTheBorderOrOffThePageDoesNothing) {
    Display d;
    d.draw_box({10, 10}, {20, 20}, 7);
    d.flood_fill({10, 15}, 5, 7);
    d.flood_fill({-1, 15}, 5, 7);
    d.flood_fill({15, 400}, 5, 7);
    EXPECT_EQ(count_of(d, 5), 0);
}

// --- tile fill -----------------------------------------------------------------

TEST(TileFill, PatternIsAnchoredToThePageWithOneBytePerColourBit) {
    // Three rows that between them show every colour: byte k gives bit k of
    // the colour, bit 7 - (x mod 8) of each byte gives pixel x.
    const std::string pattern(
        "\xAA\xCC\xF0\x00"
        "\xAA\xCC\xF0\xFF"
        "\x01\x00\x00\x80",
        12);
    const int rows[3][8] = {{7, 6, 5, 4, 3, 2, 1, 0}, {15, 14, 13, 12, 11, 10, 9, 8}, {8, 0, 0, 0, 0, 0, 0, 1}};
    Display d;
    // The pattern paints colour 15 too; the region was decided before.
    d.tile_fill({123, 46}, pattern, 15);
    for (int y = 0; y < Display::height; ++y)
        for (int x = 0; x < Display::width; ++x)
            ASSERT_EQ(d.pixel_at({double(x), double(y)}), rows[y % 3][x % 8]) << x << "," << y;
}

TEST(TileFill, BackgroundTileCoversAClearedPage) {
    Display d;
    d.set_window(-2, -1, 8, 6);
    d.tile_fill({3, 3}, background_tile, 5);
    for (int y = 0; y < Display::height; ++y)
        for (int x = 0; x < Display::width; ++x) ASSERT_EQ(d.page_pixel(0, x, y), background_at(x, y)) << x << "," << y;
}

TEST(TileFill, TwoFillsFromDifferentSeedsJoinWithoutASeam) {
    // The page tiled, a box wiped inside, then the box's inside tiled again
    // from its own seed: only the box's outline differs from one pattern.
    Display d;
    d.tile_fill({3, 3}, background_tile, 5);
    d.draw_box({101, 53}, {203, 171}, 5);
    d.fill_box({102, 54}, {202, 170}, 9);
    d.tile_fill({150, 100}, background_tile, 5);
    // And a region split off by a wall, tiled from a seed on the far side.
    d.draw_line({333, 0}, {333, 399}, 5);
    d.fill_box({334, 0}, {639, 399}, 9);
    d.tile_fill({601, 390}, background_tile, 5);
    for (int y = 0; y < Display::height; ++y)
        for (int x = 0; x < Display::width; ++x) {
            const bool outline = (x == 333) || (((x == 101 || x == 203) && y >= 53 && y <= 171) ||
                                                ((y == 53 || y == 171) && x >= 101 && x <= 203));
            ASSERT_EQ(d.page_pixel(0, x, y), outline ? 5 : background_at(x, y)) << x << "," << y;
        }
}

// --- fills on odd shapes ------------------------------------------------------

// The region a fill from pixel (sx, sy) must paint, found pixel by pixel: a
// plain four-way flood over the pixels that are not the border colour.
std::vector<bool> reference_region(const Display& d, int sx, int sy, int border) {
    constexpr int w = Display::width, h = Display::height;
    std::vector<bool> in(w * h, false);
    const int page = d.active_page();
    if (d.page_pixel(page, sx, sy) < 0 || d.page_pixel(page, sx, sy) == (border & 15)) return in;
    std::vector<Pixel> todo{{sx, sy}};
    in[sy * w + sx] = true;
    while (!todo.empty()) {
        const auto [x, y] = todo.back();
        todo.pop_back();
        for (const auto& [nx, ny] : {Pixel{x - 1, y}, Pixel{x + 1, y}, Pixel{x, y - 1}, Pixel{x, y + 1}}) {
            const int c = d.page_pixel(page, nx, ny);
            if (c < 0 || c == (border & 15) || in[ny * w + nx]) continue;
            in[ny * w + nx] = true;
            todo.push_back({nx, ny});
        }
    }
    return in;
}

// The colour a tile pattern gives pixel (x, y), bit by bit.
int tile_colour(const std::string& pattern, int x, int y) {
    const int row = y % static_cast<int>(pattern.size() / 4);
    int c = 0;
    for (int k = 0; k < 4; ++k)
        if (static_cast<unsigned char>(pattern[row * 4 + k]) & (0x80 >> (x % 8))) c |= 1 << k;
    return c;
}

// The first pixel where the page differs from what was expected.
::testing::AssertionResult page_is(const Display& d, const std::vector<int>& expected) {
    const std::vector<int> got = page_of(d);
    for (std::size_t i = 0; i < got.size(); ++i)
        if (got[i] != expected[i])
            return ::testing::AssertionFailure() << "pixel " << i % Display::width << "," << i / Display::width
                                                 << " is " << got[i] << ", expected " << expected[i];
    return ::testing::AssertionSuccess();
}

void dot(Display& d, int x, int y, int c) { d.fill_box({double(x), double(y)}, {double(x), double(y)}, c); }

// A square spiral of wall in colour c around the page's middle, a corridor
// of `gap` pixels between its turns, open at the outside.
void draw_spiral(Display& d, int c, int gap) {
    int x1 = 320 - 3, y1 = 200 - 3, x2 = 320 + 3, y2 = 200 + 3;
    int x = x2, y = y1;
    for (int turn = 0; x1 > 10 && y1 > 10; ++turn) {
        const int step = gap + 1;
        switch (turn % 4) {
            case 0:
                d.draw_line({double(x), double(y)}, {double(x), double(y2)}, c);
                y = y2;
                x1 -= step;
                break;
            case 1:
                d.draw_line({double(x), double(y)}, {double(x1), double(y)}, c);
                x = x1;
                y1 -= step;
                break;
            case 2:
                d.draw_line({double(x), double(y)}, {double(x), double(y1)}, c);
                y = y1;
                x2 += step;
                break;
            case 3:
                d.draw_line({double(x), double(y)}, {double(x2), double(y)}, c);
                x = x2;
                y2 += step;
                break;
        }
    }
}

TEST(Fills, OddShapesFillExactlyThePlainFourWayRegion) {
    struct Shape {
        const char* what;
        void (*draw)(Display&);  // in border colour 7, with other colours about
        int x, y;                // the seed
    };
    const Shape shapes[] = {
        {"a box with a one-pixel gap in its side leaks",
         [](Display& d) {
             d.draw_box({100, 100}, {300, 250}, 7);
             dot(d, 200, 100, 0);
         },
         150, 150},
        {"a box missing a corner pixel holds",
         [](Display& d) {
             d.draw_box({100, 100}, {300, 250}, 7);
             dot(d, 100, 100, 0);
         },
         150, 150},
        {"steep and shallow diagonal borders",
         [](Display& d) {
             d.draw_line({0, 0}, {399, 399}, 7);
             d.draw_line({639, 0}, {0, 150}, 7);
             d.draw_line({200, 399}, {639, 100}, 7);
         },
         500, 300},
        {"a ring in the middle, filled from a corner to every edge",
         [](Display& d) {
             d.draw_circle({320, 200}, 120, 7);
             d.fill_box({0, 0}, {20, 20}, 3);
         },
         639, 399},
        {"nested rings, between the second and third",
         [](Display& d) {
             for (int r = 190; r > 0; r -= 30) d.draw_circle({320, 200}, r, 7);
         },
         320, 200 - 145},
        {"nested boxes, the innermost",
         [](Display& d) {
             for (int k = 0; k < 190; k += 6) d.draw_box({double(k), double(k)}, {639.0 - k, 399.0 - k}, 7);
         },
         320, 200},
        {"a spiral's corridor from the middle out", [](Display& d) { draw_spiral(d, 7, 3); }, 320, 200},
        {"a comb of teeth from above and below",
         [](Display& d) {
             for (int x = 4; x < 640; x += 8) d.draw_line({double(x), 0}, {double(x), 390}, 7);
             for (int x = 8; x < 640; x += 8) d.draw_line({double(x), 10}, {double(x), 399}, 7);
         },
         2, 200},
        {"scattered border pixels",
         [](Display& d) {
             unsigned v = 12345;
             for (int y = 0; y < Display::height; ++y)
                 for (int x = 0; x < Display::width; ++x) {
                     v = v * 1103515245 + 12345;
                     const unsigned r = (v >> 16) % 100;
                     if (r < 38)
                         dot(d, x, y, 7);
                     else if (r < 45)
                         dot(d, x, y, 5);
                 }
             dot(d, 320, 200, 0);
         },
         320, 200},
        {"the fill's own colours inside the border",
         [](Display& d) {
             d.draw_box({50, 50}, {590, 350}, 7);
             d.fill_box({60, 60}, {200, 200}, 5);
             d.fill_box({300, 60}, {400, 340}, 12);
             d.draw_line({51, 300}, {589, 300}, 15);
         },
         55, 55},
        {"a seed on the border",
         [](Display& d) {
             d.draw_box({10, 10}, {20, 20}, 7);
         },
         10, 15},
        {"a seed off the page",
         [](Display& d) {
             d.draw_box({10, 10}, {20, 20}, 7);
         },
         -1, 15},
        {"a seed below the page",
         [](Display& d) {
             d.draw_box({10, 10}, {20, 20}, 7);
         },
         15, 400},
        {"a seed right of the page",
         [](Display& d) {
             d.draw_box({10, 10}, {20, 20}, 7);
         },
         640, 15},
    };
    std::string long_pattern;  // more rows than the page has
    for (int i = 0; i < 401 * 4; ++i) long_pattern += static_cast<char>(i * 37 % 251);
    const std::string patterns[] = {
        background_tile,
        std::string("\xAA\xCC\xF0\x00"
                    "\xAA\xCC\xF0\xFF"
                    "\x01\x00\x00\x80",
                    12),                                 // every colour, 7 and 15 (the border) too
        std::string("\x0F\xF0\x33\xC3\xFF\xFF\xFF", 7),  // one row; the three bytes after it are no row
        long_pattern,
        std::string("\xFF\xFF", 2),  // no whole row: nothing is painted
    };
    // One display fills every case, on the memory the fills before it
    // left; each case's page is copied onto it from the shape drawn once.
    Display d;
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.what);
        Display drawn;
        shape.draw(drawn);
        // A flood in a colour, in the border colour itself and with the
        // border colour given above 15.
        for (const auto& [fill, border] : {std::pair{5, 7}, std::pair{7, 7}, std::pair{9, 7 + 16}}) {
            SCOPED_TRACE("flood fill " + std::to_string(fill) + " in border " + std::to_string(border));
            d = drawn;
            const std::vector<bool> region = reference_region(d, shape.x, shape.y, border);
            std::vector<int> expected = page_of(d);
            for (std::size_t i = 0; i < expected.size(); ++i)
                if (region[i]) expected[i] = fill;
            d.flood_fill({double(shape.x), double(shape.y)}, fill, border);
            ASSERT_TRUE(page_is(d, expected));
        }
        for (std::size_t k = 0; k < std::size(patterns); ++k) {
            const std::string& pattern = patterns[k];
            SCOPED_TRACE("tile pattern " + std::to_string(k));
            d = drawn;
            const std::vector<bool> region = reference_region(d, shape.x, shape.y, 7);
            std::vector<int> expected = page_of(d);
            if (pattern.size() >= 4)
                for (std::size_t i = 0; i < expected.size(); ++i)
                    if (region[i]) expected[i] = tile_colour(pattern, int(i % Display::width), int(i / Display::width));
            d.tile_fill({double(shape.x), double(shape.y)}, pattern, 7);
            ASSERT_TRUE(page_is(d, expected));
        }
    }
}

// --- blocks --------------------------------------------------------------------

// Paints a rectangle with colours that differ from pixel to pixel.
void paint_test_card(Display& d, int x0, int y0, int w, int h) {
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            d.fill_box({double(x0 + x), double(y0 + y)}, {double(x0 + x), double(y0 + y)}, (3 * x + 5 * y) % 16);
}

TEST(Blocks, GrabAndPutRoundTripReplacingThePixelsThere) {
    Display d;
    paint_test_card(d, 10, 20, 8, 5);
    Block b;
    d.grab_block({17, 24}, {10, 20}, b);  // corners in either order
    EXPECT_EQ(b.width, 8);
    EXPECT_EQ(b.height, 5);
    d.fill_box({90, 190}, {120, 220}, 9);
    d.put_block({100, 200}, b);
    for (int y = 190; y <= 220; ++y)
        for (int x = 90; x <= 120; ++x) {
            const bool in = x >= 100 && x < 108 && y >= 200 && y < 205;
            // Colour 0 in the block replaces what was there: put is not transparent.
            const int expected = in ? (3 * (x - 100) + 5 * (y - 200)) % 16 : 9;
            ASSERT_EQ(d.pixel_at({double(x), double(y)}), expected) << x << "," << y;
        }
}

TEST(Blocks, PictureBlockUnderThePictureWindowIs61By55) {
    Display d;
    d.set_window(-1032, -645, 1058, 685);
    Block b;
    d.grab_block({203, 117}, {399, 299}, b);
    EXPECT_EQ(b.width, 61);
    EXPECT_EQ(b.height, 55);
    d.grab_block({203, 117}, {399, 169}, b);  // the strip block
    EXPECT_EQ(b.width, 61);
    EXPECT_EQ(b.height, 16);
}

TEST(Blocks, GrabReadsTheActivePageAndPutWritesIt) {
    Display d;
    d.select_pages(1, 0);
    paint_test_card(d, 0, 0, 4, 4);
    Block b;
    d.grab_block({0, 0}, {3, 3}, b);
    d.select_pages(0, 0);
    d.put_block({50, 60}, b);
    EXPECT_EQ(d.page_pixel(0, 53, 61), 3 * 3 + 5 * 1);
    EXPECT_EQ(d.page_pixel(1, 53, 61), 0);  // page 1 untouched there
}

TEST(Blocks, PutPartlyOffThePageIsClippedWithoutWrapping) {
    Display d;
    paint_test_card(d, 10, 20, 8, 5);
    Block b;
    d.grab_block({10, 20}, {17, 24}, b);
    d.fill_box({0, 0}, {639, 399}, 0);
    d.put_block({636, 397}, b);
    d.put_block({-6, -3}, b);
    std::set<Pixel> painted;
    for (int y = 0; y < Display::height; ++y)
        for (int x = 0; x < Display::width; ++x)
            if (d.page_pixel(0, x, y) != 0) painted.insert({x, y});
    for (auto [x, y] : painted) ASSERT_TRUE((x >= 636 && y >= 397) || (x <= 1 && y <= 1)) << x << "," << y;
    EXPECT_EQ(d.pixel_at({637, 398}), (3 * 1 + 5 * 1) % 16);
    EXPECT_EQ(d.pixel_at({1, 1}), (3 * 7 + 5 * 4) % 16);
}

TEST(Blocks, GrabPartlyOffThePagePutsBackWhereItCameFrom) {
    Display d;
    paint_test_card(d, 0, 0, 12, 12);
    Block b;
    d.grab_block({-20, -10}, {11, 11}, b);
    EXPECT_EQ(b.width, 32);
    EXPECT_EQ(b.height, 22);
    d.fill_box({0, 0}, {639, 399}, 0);
    d.put_block({-20, -10}, b);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x) ASSERT_EQ(d.page_pixel(0, x, y), (3 * x + 5 * y) % 16) << x << "," << y;
}

TEST(Blocks, ABlockOverEveryEdgeReadsZeroOffThePageAndPutsBackOnlyThePage) {
    Display d;
    paint_test_card(d, 0, 0, Display::width, Display::height);
    Block b;
    d.grab_block({-5, -7}, {644, 406}, b);
    ASSERT_EQ(b.width, 650);
    ASSERT_EQ(b.height, 414);
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x) {
            const int px = x - 5, py = y - 7;
            const bool on = px >= 0 && py >= 0 && px < Display::width && py < Display::height;
            ASSERT_EQ(b.pixels[y * b.width + x], on ? (3 * px + 5 * py) % 16 : 0) << x << "," << y;
        }
    d.clear_active_page();
    d.put_block({-5, -7}, b);
    // Wholly off the page, to every side: nothing changes.
    for (const Point p : {Point{650, 0}, Point{0, 410}, Point{-650, 0}, Point{0, -414}}) d.put_block(p, b);
    for (int y = 0; y < Display::height; ++y)
        for (int x = 0; x < Display::width; ++x)
            ASSERT_EQ(d.page_pixel(0, x, y), (3 * x + 5 * y) % 16) << x << "," << y;
}

// --- pixel_at and pages ---------------------------------------------------------------

TEST(PixelAt, MinusOneOffThePage) {
    struct Case {
        double x, y;
        int expected;
    };
    Display d;
    d.fill_box({0, 0}, {639, 399}, 6);
    const Case pixels[] = {{0, 0, 6},    {639, 399, 6}, {639.4, 399.4, 6}, {640, 0, -1},
                           {0, 400, -1}, {-1, 0, -1},   {0, -1, -1},       {320, 399.5, -1}};
    for (const Case& c : pixels) EXPECT_EQ(d.pixel_at({c.x, c.y}), c.expected) << c.x << "," << c.y;
    // Under the play window the field's bottom edge already lies below the
    // page: the falling rules stop a piece there.
    d.set_window(-2.02, -1.02, 7.98, 5.98);
    const Case world[] = {{0.5, 5.5, 6}, {0.5, 5.98, 6}, {0.5, 6, -1}, {2.5, 6.1, -1}, {-2.1, 3, -1}};
    for (const Case& c : world) EXPECT_EQ(d.pixel_at({c.x, c.y}), c.expected) << c.x << "," << c.y;
}

TEST(PixelAt, ReturnsEveryIndexExactly) {
    Display d;
    for (int c = 0; c < 16; ++c) d.fill_box({c * 10.0, 0}, {c * 10.0 + 9, 9}, c);
    for (int c = 0; c < 16; ++c) EXPECT_EQ(d.pixel_at({c * 10.0 + 5, 5}), c);
}

// pixel_at remembers where the points it was asked about land. Whatever it
// remembers, every answer must be the pixel the formula gives under the
// window in force, on the page in force: asked again, after the window
// changes or goes, after the pages switch, for more points than it can
// hold at once, and for coordinates that map off the page.
TEST(PixelAt, RememberedPointsAlwaysReadWhereTheFormulaMapsThem) {
    Display d;
    // Two pages that differ at every pixel, with no two neighbours alike.
    for (int page = 0; page < 2; ++page) {
        Block b{Display::width, Display::height, {}};
        b.pixels.resize(std::size_t{Display::width} * Display::height);
        for (int y = 0; y < Display::height; ++y)
            for (int x = 0; x < Display::width; ++x)
                b.pixels[static_cast<std::size_t>(y) * Display::width + x] = static_cast<std::uint8_t>(
                    (3 * x + 5 * y + 7 * page) % 16);
        d.select_pages(page, 0);
        d.put_block({0, 0}, b);
    }
    struct Win {
        bool set;
        double x1, y1, x2, y2;
    };
    const Win windows[] = {{true, -2.02, -1.02, 7.98, 5.98}, {true, -2, -1, 8, 6}, {false, 0, 0, 0, 0},
                           {true, -2.02, -1.02, 7.98, 5.98}, {true, 0, 0, 80, 25}, {true, 8, 6, -2, -1}};
    auto expected = [&](const Win& w, int page, double x, double y) {
        auto map = [](double v, double lo, double hi, int size) {
            const double p = (v - lo) * (size - 1) / (hi - lo);
            return p > -1e7 && p < 1e7 ? static_cast<int>(std::floor(p + 0.5)) : -1;
        };
        const int px = w.set ? map(x, w.x1, w.x2, Display::width) : map(x, 0, 639, Display::width);
        const int py = w.set ? map(y, w.y1, w.y2, Display::height) : map(y, 0, 399, Display::height);
        return d.page_pixel(page, px, py);
    };
    // The game's own points, points on a grid finer than a cell, far more
    // than fit at once, and points that map off the page or to nowhere.
    std::vector<Point> points;
    for (int i = 0; i < 6; ++i)
        for (int s = 0; s <= 24; ++s) points.push_back({i + 0.5, s * 0.25 + 0.1});
    for (int k = 0; k < 3000; ++k) points.push_back({-3 + k * 0.0041, 7 - k * 0.0029});
    // Many points that share one coordinate, so that some of them are bound
    // to meet in the memory with only the other coordinate telling them apart.
    for (int k = 0; k < 2000; ++k) {
        points.push_back({2.5, -1 + k * 0.0035});
        points.push_back({-2 + k * 0.005, 3.5});
    }
    const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
    for (double v : {-0.0, 0.0, 1e300, -1e300, inf, -inf, nan}) {
        points.push_back({v, 2.5});
        points.push_back({2.5, v});
    }
    auto use_window = [&](const Win& w) {
        if (w.set)
            d.set_window(w.x1, w.y1, w.x2, w.y2);
        else
            d.reset_window();
    };
    for (const Win& w : windows) {
        use_window(w);
        for (int page : {1, 0}) {
            d.select_pages(page, 0);
            for (int pass = 0; pass < 2; ++pass)
                for (const Point& p : points)
                    ASSERT_EQ(d.pixel_at(p), expected(w, page, p.x, p.y))
                        << p.x << "," << p.y << " page " << page << " pass " << pass;
        }
    }
    // Read as lists, the same points give the same pixels: lists read in
    // turn, two of them differing from the first in one point's x or y, a
    // copy of one, under windows that come and go, on both pages.
    const std::size_t n = 150;
    std::vector<Point> first(points.begin(), points.begin() + n), second = first, third = first;
    second[n / 2].x += 1e-9;
    third[n - 1].y = nan;
    const PointList a(first), b(second), c(third), all(points), a_copy = a;
    std::vector<int> got(points.size());
    auto expect_list = [&](const Win& w, int page, const PointList& list) {
        d.pixels_at(list, got.data());
        for (std::size_t i = 0; i < list.size(); ++i) {
            const Point p = list.points()[i];
            ASSERT_EQ(got[i], expected(w, page, p.x, p.y))
                << p.x << "," << p.y << " page " << page << " point " << i << " of " << list.size();
        }
    };
    for (const Win& w : windows) {
        use_window(w);
        for (int page : {0, 1}) {
            d.select_pages(page, 0);
            for (int pass = 0; pass < 2; ++pass)
                for (const PointList* list : {&a, &b, &a, &c, &all, &a_copy, &a}) expect_list(w, page, *list);
        }
    }
    // What is drawn between two reads of one list is what the second reads.
    d.set_window(-2.02, -1.02, 7.98, 5.98);
    d.select_pages(0, 0);
    expect_list(windows[0], 0, a);
    d.fill_box({-3, -2}, {9, 7}, 9);
    d.pixels_at(a, got.data());
    for (std::size_t i = 0; i < n; ++i)
        EXPECT_EQ(got[i], expected(windows[0], 0, first[i].x, first[i].y) < 0 ? -1 : 9) << i;
    // An empty list reads nothing.
    d.pixels_at(PointList({}), got.data());
}

TEST(Pages, DrawingOnTheHiddenPageShowsOnlyOnceItIsSelected) {
    Screen screen;
    Display& d = screen.gfx;
    std::vector<std::uint32_t> frame(Display::width * Display::height);
    d.select_pages(1, 0);
    d.fill_box({0, 0}, {639, 399}, 4);
    EXPECT_EQ(d.pixel_at({5, 5}), 4);
    EXPECT_EQ(d.page_pixel(0, 5, 5), 0);
    compose_frame(screen, frame.data());
    EXPECT_EQ(frame[5 * Display::width + 5], 0x000000u);
    d.select_pages(1, 1);
    compose_frame(screen, frame.data());
    EXPECT_EQ(frame[5 * Display::width + 5], 0x00FF00u);
    // pixel_at reads the active page, not the shown one.
    d.select_pages(0, 1);
    EXPECT_EQ(d.pixel_at({5, 5}), 0);
}

TEST(Pages, ClearingClearsTheActivePageOnlyAndModeSwitchBothPages) {
    Display d;
    d.fill_box({0, 0}, {639, 399}, 3);
    d.select_pages(1, 0);
    d.fill_box({0, 0}, {639, 399}, 5);
    d.clear_active_page();
    EXPECT_EQ(d.page_pixel(1, 7, 7), 0);
    EXPECT_EQ(d.page_pixel(0, 7, 7), 3);
    d.fill_box({0, 0}, {639, 399}, 5);
    d.init_display();
    EXPECT_EQ(d.page_pixel(0, 7, 7), 0);
    EXPECT_EQ(d.page_pixel(1, 7, 7), 0);
    EXPECT_EQ(d.active_page(), 0);
    EXPECT_EQ(d.visible_page(), 0);
}

}  // namespace
}  // namespace kupra2

namespace kupra2 {
namespace {

// The quick mapping by the window's scale must round exactly as the
// formula (v - x1) * 639 / (x2 - x1) does, halves up, for every window the
// game sets and for points on fine grids and at random.
TEST(WorldWindow, QuickMappingRoundsExactlyAsTheFormula) {
    struct Win {
        double x1, y1, x2, y2;
    };
    const Win windows[] = {
        {-2, -1, 8, 6}, {-2.02, -1.02, 7.98, 5.98}, {-1032, -645, 1058, 685}, {0, 0, 600, 400}, {0, 0, 80, 25}};
    auto exact = [](double v, double lo, double hi, int size) {
        return static_cast<int>(std::floor((v - lo) * (size - 1) / (hi - lo) + 0.5));
    };
    std::uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return seed / 4294967296.0;
    };
    Display d;
    for (const Win& w : windows) {
        d.set_window(w.x1, w.y1, w.x2, w.y2);
        std::vector<double> xs, ys;
        for (int k = -200; k <= 2200; ++k) {
            xs.push_back(w.x1 + (w.x2 - w.x1) * k / 2000.0);
            ys.push_back(w.y1 + (w.y2 - w.y1) * k / 2000.0);
        }
        for (int k = 0; k < 20000; ++k) {
            xs.push_back(w.x1 + (w.x2 - w.x1) * (next() * 1.2 - 0.1));
            ys.push_back(w.y1 + (w.y2 - w.y1) * (next() * 1.2 - 0.1));
        }
        // Points that land on a half exactly under the formula.
        for (int px = 0; px < 640; ++px) xs.push_back(w.x1 + (px + 0.5) * (w.x2 - w.x1) / 639);
        for (int py = 0; py < 400; ++py) ys.push_back(w.y1 + (py + 0.5) * (w.y2 - w.y1) / 399);
        for (double x : xs) ASSERT_EQ(d.map_x(x), exact(x, w.x1, w.x2, 640)) << x;
        for (double y : ys) ASSERT_EQ(d.map_y(y), exact(y, w.y1, w.y2, 400)) << y;
    }
}

}  // namespace
}  // namespace kupra2

namespace kupra2 {
namespace {

// --- the rows a host composes again -------------------------------------------------

constexpr std::size_t frame_size = std::size_t{Display::width} * Display::height;

// A host that composes only the rows the screen reports as changed since
// its last present, beside one that composes the whole picture each time;
// and one that composes only the columns of those rows that changed.
struct RowHost {
    std::vector<std::uint32_t> frame = std::vector<std::uint32_t>(frame_size);
    std::vector<std::uint32_t> by_area = std::vector<std::uint32_t>(frame_size);
    Screen::Mark mark;
    PictureRows last;
    PictureArea last_area;

    void present(const Screen& screen) {
        last = screen.rows_changed_since(mark);
        last_area = screen.area_changed_since(mark);
        compose_rows(screen, last, frame.data());
        compose_area(screen, last_area, by_area.data());
        mark = screen.mark();
    }
};

std::vector<std::uint32_t> whole_frame(const Screen& screen) {
    std::vector<std::uint32_t> f(frame_size);
    compose_frame(screen, f.data());
    return f;
}

PictureRows rows_between(int first, int last) {
    PictureRows r;
    for (int y = first; y <= last; ++y) r.set(static_cast<std::size_t>(y));
    return r;
}

TEST(ChangedRows, EachKindOfChangeReportsItsOwnRowsOrAll) {
    Screen screen;
    RowHost host;
    host.present(screen);
    EXPECT_TRUE(host.last.all()) << "nothing was presented before";
    host.present(screen);
    EXPECT_TRUE(host.last.none()) << "nothing changed";

    // Drawing reports the bands of 8 rows it touched.
    screen.gfx.draw_line({10, 100}, {300, 100}, 4);
    host.present(screen);
    EXPECT_EQ(host.last, rows_between(96, 103));
    screen.gfx.draw_line({5, 17}, {5, 30}, 4);
    screen.gfx.fill_box({0, 390}, {3, 420}, 4);
    host.present(screen);
    EXPECT_EQ(host.last, rows_between(16, 31) | rows_between(384, 399));
    // Off the page: nothing.
    screen.gfx.draw_line({-5, 10}, {-5, 20}, 4);
    host.present(screen);
    EXPECT_TRUE(host.last.none());

    // Text reports its text rows of 16 pixel rows.
    screen.text.write_at(3, 10, "AB");
    host.present(screen);
    EXPECT_EQ(host.last, rows_between(32, 47));
    // The same text again changes nothing; in another colour, its row.
    screen.text.write_at(3, 10, "AB");
    host.present(screen);
    EXPECT_TRUE(host.last.none());
    screen.text.set_text_color(2);
    screen.text.write_at(3, 10, "AB");
    screen.text.set_text_color(7);
    host.present(screen);
    EXPECT_EQ(host.last, rows_between(32, 47));

    // The hidden page changes nothing shown until it is shown; then all.
    screen.gfx.select_pages(1, 0);
    screen.gfx.fill_box({0, 0}, {639, 10}, 2);
    host.present(screen);
    EXPECT_TRUE(host.last.none());
    screen.gfx.select_pages(1, 1);
    host.present(screen);
    EXPECT_TRUE(host.last.all());

    // A palette entry, a scroll of the text and a clear of it change all.
    screen.gfx.set_palette(2, 0x123);
    host.present(screen);
    EXPECT_TRUE(host.last.all());
    screen.text.move_text_cursor(TextLayer::rows, 1);
    screen.text.print_text("X");
    host.present(screen);
    EXPECT_TRUE(host.last.all());
    screen.text.clear();
    host.present(screen);
    EXPECT_TRUE(host.last.all());

    // A display given another's pictures changes all, even when the other
    // counted fewer changes.
    const Display fresh;
    screen.gfx = fresh;
    host.present(screen);
    EXPECT_TRUE(host.last.all());
    EXPECT_EQ(host.frame, whole_frame(screen));
}

// Over a long run of every kind of drawing, on both pages, with palettes,
// text, scrolls and copies, the host that composes only the changed rows
// always holds the same picture as one that composes it whole.
TEST(ChangedRows, ComposingOnlyChangedRowsKeepsTheWholePicture) {
    Screen screen;
    RowHost host;
    std::uint32_t seed = 2024;
    auto next = [&](int n) {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<int>((seed >> 8) % static_cast<std::uint32_t>(n));
    };
    auto point = [&] { return Point{double(next(800) - 80), double(next(520) - 60)}; };
    Block block;
    Display saved;
    int partial = 0, narrow = 0;
    for (int step = 0; step < 3000; ++step) {
        Display& d = screen.gfx;
        const int c = next(16);
        switch (next(16)) {
            case 0: d.draw_line(point(), point(), c); break;
            case 1: {
                const Point p = point();
                d.draw_line(p, {p.x + next(40), p.y}, c);
                break;
            }
            case 2: d.draw_box(point(), point(), c); break;
            case 3: {
                const Point p = point();
                d.fill_box(p, {p.x + next(30), p.y + next(30)}, c);
                break;
            }
            case 4: d.draw_circle(point(), next(60), c, std::nullopt, std::nullopt, 0.5 + next(3) * 0.5); break;
            case 5: d.flood_fill(point(), c, next(16)); break;
            case 6: d.tile_fill(point(), background_tile, next(16)); break;
            case 7: d.grab_block(point(), point(), block); break;
            case 8: d.put_block(point(), block); break;
            case 9: d.select_pages(next(2), next(2)); break;
            case 10:
                if (next(10) == 0)
                    d.clear_active_page();
                else if (next(10) == 0)
                    d.set_palette(next(16), next(0x1000));
                break;
            case 11:
                if (next(20) == 0)
                    d.init_display();
                else if (next(20) == 0)
                    saved = d;
                else if (next(20) == 0)
                    d = saved;
                break;
            case 12:
                screen.text.write_at(1 + next(TextLayer::rows), 1 + next(TextLayer::columns), "kupra\\x82\\xa0");
                break;
            case 13:
                screen.text.set_text_color(next(8));
                screen.text.print_value(next(1000) - 500);
                break;
            case 14:
                if (next(30) == 0) screen.text.clear();
                break;
            default:
                if (next(2))
                    d.set_window(-2, -1, 8, 6);
                else
                    d.reset_window();
        }
        if (next(3) == 0) {
            host.present(screen);
            if (!host.last.all()) ++partial;
            if (!host.last_area.empty() && host.last_area.right - host.last_area.left < Display::width) ++narrow;
            ASSERT_EQ(host.last_area.rows, host.last) << "step " << step;
            const std::vector<std::uint32_t> whole = whole_frame(screen);
            ASSERT_EQ(host.frame, whole) << "step " << step;
            ASSERT_EQ(host.by_area, whole) << "step " << step;
        }
    }
    EXPECT_GT(partial, 100) << "most presents compose part of the picture";
    EXPECT_GT(narrow, 20) << "text alone composes part of its rows";
}

// The columns a present composes again: those of the text cells written
// since, as whole cells; every column where the display drew, or after a
// change of everything.
TEST(ChangedRows, TextReportsTheColumnsOfTheCellsItWrote) {
    struct Case {
        const char* what;
        void (*change)(Screen&);
        int first_row, last_row;  // pixel rows, inclusive
        int left, right;
    };
    const Case cases[] = {
        {"two cells", [](Screen& s) { s.text.write_at(3, 10, "AB"); }, 32, 47, 72, 88},
        {"the first and the last column",
         [](Screen& s) {
             s.text.write_at(5, 1, "A");
             s.text.write_at(5, 80, "B");
         },
         64, 79, 0, 640},
        {"the second of two", [](Screen& s) { s.text.write_at(2, 20, "AZ"); }, 16, 31, 160, 168},
        {"the first of two, in another colour",
         [](Screen& s) {
             s.text.set_text_color(2);
             s.text.write_at(2, 20, "A");
         },
         16, 31, 152, 160},
        {"a full-width character, its two cells", [](Screen& s) { s.text.write_at(6, 40, "\x82\xa0"); }, 80, 95, 312,
         328},
        {"two rows: the columns of both",
         [](Screen& s) {
             s.text.write_at(16, 32, "xy");
             s.text.write_at(17, 36, "z");
         },
         240, 271, 248, 288},
        {"text and drawing: every column",
         [](Screen& s) {
             s.text.write_at(16, 32, "xy");
             s.gfx.draw_line({0, 250}, {3, 250}, 4);
         },
         240, 255, 0, 640},
        {"a scroll: everything",
         [](Screen& s) {
             s.text.move_text_cursor(TextLayer::rows, 1);
             s.text.print_text("X");
         },
         0, 399, 0, 640},
    };
    for (const Case& c : cases) {
        Screen screen;
        screen.text.write_at(2, 20, "AB");  // what "of two" changes
        RowHost host;
        host.present(screen);
        c.change(screen);
        host.present(screen);
        EXPECT_EQ(host.last_area.rows, rows_between(c.first_row, c.last_row)) << c.what;
        EXPECT_EQ(std::pair(host.last_area.left, host.last_area.right), std::pair(c.left, c.right)) << c.what;
        EXPECT_EQ(host.by_area, whole_frame(screen)) << c.what;
        host.present(screen);
        EXPECT_TRUE(host.last_area.empty()) << c.what << ": nothing changed since";
    }
}

// A page is cleared only when something was drawn on it since its last
// clear; whatever drew there, a clear or a change of mode leaves it blank.
TEST(Pages, AClearAfterAnyDrawingLeavesThePageBlank) {
    Block block;
    block.width = block.height = 4;
    block.pixels.assign(16, 3);
    const std::vector<std::pair<const char*, void (*)(Display&, const Block&)>> drawings = {
        {"line",
         [](Display& d, const Block&) {
             d.draw_line({1, 1}, {50, 9}, 5);
         }},
        {"row",
         [](Display& d, const Block&) {
             d.draw_line({1, 1}, {50, 1}, 5);
         }},
        {"box",
         [](Display& d, const Block&) {
             d.draw_box({1, 1}, {50, 9}, 5);
         }},
        {"filled box",
         [](Display& d, const Block&) {
             d.fill_box({1, 1}, {50, 9}, 5);
         }},
        {"circle",
         [](Display& d, const Block&) {
             d.draw_circle({100, 100}, 20, 5);
         }},
        {"flood fill",
         [](Display& d, const Block&) {
             d.flood_fill({100, 100}, 5, 9);
         }},
        {"tile fill",
         [](Display& d, const Block&) {
             d.tile_fill({100, 100}, background_tile, 9);
         }},
        {"block",
         [](Display& d, const Block& b) {
             d.put_block({7, 7}, b);
         }},
    };
    auto blank = [](const Display& d, int page) {
        const std::uint8_t* p = d.page_data(page);
        return std::all_of(p, p + frame_size, [](std::uint8_t v) { return v == 0; });
    };
    for (const auto& [what, draw] : drawings) {
        SCOPED_TRACE(what);
        Display d;
        draw(d, block);
        ASSERT_FALSE(blank(d, 0));
        d.clear_active_page();
        EXPECT_TRUE(blank(d, 0));
        d.select_pages(1, 0);
        d.clear_active_page();  // blank already
        draw(d, block);
        d.init_display();
        EXPECT_TRUE(blank(d, 0));
        EXPECT_TRUE(blank(d, 1));
    }
}

}  // namespace
}  // namespace kupra2
