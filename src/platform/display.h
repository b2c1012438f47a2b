// The graphics: two 640x400 pages of colour indexes, a 16-entry 0xGRB
// palette, world windows and the drawing operations the game uses. The text
// layer over it is its own (text_layer.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/detail/mapped_points.h"
#include "platform/detail/row_changes.h"
#include "platform/picture_rows.h"

namespace kupra2 {

struct Point {
    double x = 0;
    double y = 0;
};

// A list of points that the rules read together again and again
// (Display::pixels_at), fixed once made. Every list made has a number of
// its own, by which a window knows the lists whose places it remembers; a
// copy is the same list.
class PointList {
public:
    explicit PointList(std::vector<Point> points);
    std::span<const Point> points() const { return points_; }
    std::size_t size() const { return points_.size(); }
    std::uint64_t id() const { return id_; }

private:
    std::vector<Point> points_;
    std::uint64_t id_;
};

// A world window: the world point (x1, y1) lands on the page's top-left
// pixel and (x2, y2) on its bottom-right one; y grows downward.
struct WorldWindow {
    double x1, y1, x2, y2;
    bool operator==(const WorldWindow&) const = default;
};

// A rectangle of colour indexes copied off a page by grab_block.
struct Block {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;  // row by row, width * height
};

class Display {
public:
    static constexpr int width = 640;
    static constexpr int height = 400;

    Display();
    Display(const Display&) = default;
    Display& operator=(const Display&) = default;
    // Its pages are kept for the next display made on the thread.
    ~Display();

    // --- pages, palette, mode -------------------------------------------
    void init_display();
    void select_pages(int active, int visible);
    // Every pixel of the active page to colour 0.
    void clear_active_page();
    void set_palette(int index, int grb);
    void reset_palette();

    // --- world windows ----------------------------------------------------
    void set_window(double x1, double y1, double x2, double y2);
    void set_window(const WorldWindow& w) { set_window(w.x1, w.y1, w.x2, w.y2); }
    void reset_window();
    bool has_window() const { return window_.has_value(); }

    // --- drawing (all coordinates through the current window) -------------
    void draw_line(Point p1, Point p2, int c);
    void draw_box(Point p1, Point p2, int c);
    void fill_box(Point p1, Point p2, int c);
    // start/end in radians counter-clockwise from east; an arc is drawn when
    // start is given (end defaults to 2*pi). aspect = vertical / horizontal
    // radius; the larger of the two radii is r (in world x units).
    void draw_circle(Point centre, double r, int c, std::optional<double> start = std::nullopt,
                     std::optional<double> end = std::nullopt, double aspect = 1.0);
    void flood_fill(Point p, int fill, int border);
    void tile_fill(Point p, std::string_view pattern, int border);
    void grab_block(Point p1, Point p2, Block& buffer) const;
    void put_block(Point p, const Block& buffer);
    // Colour index of the active page's pixel a world point maps to, -1 off
    // the page. The window remembers where each point it was asked about
    // lands (detail/mapped_points.h).
    int pixel_at(Point p) const {
        const std::ptrdiff_t offset = point_offset(p);
        return offset < 0 ? -1 : pages_[active_].data()[offset];
    }
    // pixel_at of each of the list's points, into `out` (as many). The
    // window remembers where the points of the last list read this way
    // land, so that reading it again costs the reads alone (the rules read
    // the field's cells on every pass).
    void pixels_at(const PointList& list, int* out) const;

    // --- read-back for hosts, tools and tests ------------------------------
    int active_page() const { return active_; }
    int visible_page() const { return visible_; }
    int palette(int index) const { return palette_[index & 15]; }
    // Colour index of a pixel given in pixel coordinates, -1 off the page.
    int page_pixel(int page, int x, int y) const {
        if (static_cast<unsigned>(x) >= unsigned(width) || static_cast<unsigned>(y) >= unsigned(height)) return -1;
        return pages_[page & 1][y * width + x];
    }
    const std::uint8_t* page_data(int page) const { return pages_[page & 1].data(); }
    // Counts every change of what the screen shows, for hosts that present
    // only when something changed.
    std::uint64_t generation() const { return changes_.count(); }
    // Adds to `rows` every row of the picture (the visible page through the
    // palette) that may have changed since generation() was `since`: the
    // rows drawn on the visible page since, or all of them when the page
    // shown, the palette or the whole page changed.
    void add_changed_rows(std::uint64_t since, PictureRows& rows) const;

    // Maps a world point to the pixel it is drawn at (rounded to the nearest
    // pixel), or passes pixel coordinates through when no window is set.
    int map_x(double x) const { return window_ ? map_world(x, window_->x1, window_->x2, sx_, width) : round_pixel(x); }
    int map_y(double y) const { return window_ ? map_world(y, window_->y1, window_->y2, sy_, height) : round_pixel(y); }
    double map_length_x(double r) const;

    // Nearest pixel, halves up, without a call into the maths library.
    static int round_pixel(double v) {
        // Keep absurd coordinates finite so that clipping can deal with them.
        v = v > -1.0e7 ? (v < 1.0e7 ? v : 1.0e7) : -1.0e7;  // NaN too goes off the page
        const double w = v + 0.5;
        int t = static_cast<int>(w);
        if (w < t) --t;  // floor for negative values
        return t;
    }

private:
    // (v - lo) * (size - 1) / (hi - lo), rounded. The multiplication by the
    // window's scale is the quick way; where it lands within a hair of a
    // half, the division decides, so that the rounding is exactly that of
    // the formula.
    static int map_world(double v, double lo, double hi, double scale, int size) {
        const double quick = (v - lo) * scale + 0.5;
        if (quick > 0 && quick < 1.0e7) {
            const int t = static_cast<int>(quick);
            const double frac = quick - t;
            if (frac > 1e-7 && frac < 1 - 1e-7) return t;
        }
        return round_pixel((v - lo) * (size - 1) / (hi - lo));
    }

    // Maps the point with these coordinate bits, remembers it and returns
    // its offset.
    std::ptrdiff_t map_point(std::uint64_t xb, std::uint64_t yb) const;
    // Where the point lands on a page under the current window (-1 off the
    // page), as remembered or mapped now.
    std::ptrdiff_t point_offset(Point p) const {
        const auto xb = detail::MappedPoints::bits(p.x), yb = detail::MappedPoints::bits(p.y);
        const std::ptrdiff_t* known = mapped_[current_].points.find(xb, yb);
        return known ? *known : map_point(xb, yb);
    }

    // A run of pixels along one row, both ends included.
    struct Span {
        int y, x1, x2;
    };
    // Memory the fills keep from one fill to the next, one for each thread
    // (fill_scratch).
    struct FillScratch {
        std::vector<std::uint8_t> seen;                 // one byte a pixel, all 0 between fills
        std::vector<Span> pending;                      // runs whose neighbours are still to look at
        std::vector<Span> region;                       // the runs found
        std::vector<std::array<std::uint8_t, 8>> tile;  // a tile's pattern rows as 8 pixels
    };
    static FillScratch& fill_scratch();
    // Finds the region a fill from pixel (x, y) paints, into the scratch's
    // region, marking its pixels in its seen.
    void find_region(int x, int y, int border);

    // Every pixel of the page to colour 0, unless it is blank already.
    void blank_page(int page);
    // Rows y1..y2 of the active page were drawn on (clipped to the page).
    void wrote_rows(int y1, int y2);
    void plot(int x, int y, int c);
    void line_pixels(int x0, int y0, int x1, int y1, int c);
    // Pixels x1..x2 of rows y1..y2 in colour c, clipped to the page (the
    // corners in either order); false when nothing of it is on the page.
    bool fill_rect(int x1, int y1, int x2, int y2, int c);

    std::array<std::vector<std::uint8_t>, 2> pages_;
    int active_ = 0;
    int visible_ = 0;
    std::array<int, 16> palette_{};
    std::optional<WorldWindow> window_;
    double sx_ = 1, sy_ = 1;  // the window's pixels per unit
    // The points mapped under the window in force and under the one before
    // it: the game goes back and forth between two windows, and each keeps
    // what it knows.
    struct Mapped {
        std::optional<WorldWindow> window;
        detail::MappedPoints points;
        // The last list pixels_at read (its id; 0 for none) and the page
        // offset of each of its points.
        mutable std::uint64_t list = 0;
        mutable std::vector<std::ptrdiff_t> list_offsets;
    };
    std::array<Mapped, 2> mapped_;
    int current_ = 0;
    // Makes the window in force the one mapped_[current_] is for.
    void use_window_table();
    detail::RowChanges<height, 2, 8> changes_;
    // Pages that hold colour 0 everywhere, as they start.
    std::array<bool, 2> blank_{true, true};
};

static_assert(Display::height == picture_rows);
static_assert(Display::width == picture_columns);

// The BASIC start-up palette, 0xGRB.
extern const std::array<int, 16> default_palette;

// A 0xGRB palette value as 0xRRGGBB.
std::uint32_t grb_to_rgb(int grb);

}  // namespace kupra2
