// The display: two 640x400 graphics pages of colour indexes, a 16-entry
// 0xGRB palette, world windows, the drawing operations the game uses, and
// the 80x25 Shift-JIS text layer that lies over the visible page.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kupra2 {

struct Point {
    double x = 0;
    double y = 0;
};

// A rectangle of colour indexes copied off a page by grab_block.
struct Block {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;  // row by row, width * height
};

// One cell of the text layer. A full-width character takes two cells, both
// holding its Shift-JIS code, the first marked as the left half and the
// second as the right half, as the machine's text memory does.
struct TextCell {
    enum Kind : std::uint8_t { empty = 0, single = 1, left_half = 2, right_half = 3 };
    std::uint16_t code = 0;  // the byte, or lead << 8 | trail for a full-width character
    Kind kind = empty;
    std::uint8_t color = 7;  // text colour 0-7 as it shows
};

class Display {
public:
    static constexpr int width = 640;
    static constexpr int height = 400;
    static constexpr int text_columns = 80;
    static constexpr int text_rows = 25;

    Display();

    // --- pages, palette, mode -------------------------------------------
    void init_display();
    void select_pages(int active, int visible);
    void clear_screen();           // text layer and the active page; cursor home
    void clear_screen(int which);  // 2: the text layer only
    void set_palette(int index, int grb);
    void reset_palette();

    // --- world windows ----------------------------------------------------
    void set_window(double x1, double y1, double x2, double y2);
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
    int pixel_at(Point p) const {
        // The rules read pixels back all the time: the common case, a point
        // on the page well clear of a half, takes the quick way.
        if (window_) {
            const double qx = (p.x - window_->x1) * sx_ + 0.5;
            const double qy = (p.y - window_->y1) * sy_ + 0.5;
            if (qx >= 0 && qx < width && qy >= 0 && qy < height) {
                const int ix = static_cast<int>(qx), iy = static_cast<int>(qy);
                const double fx = qx - ix, fy = qy - iy;
                if (fx > 1e-7 && fy > 1e-7 && fx < 1 - 1e-7 && fy < 1 - 1e-7)
                    return pages_[active_ & 1][iy * width + ix];
            }
        }
        return pixel_at_exactly(p);
    }
    // pixel_at by the exact formula, off the page and near halves.
    int pixel_at_exactly(Point p) const;

    // --- text layer -------------------------------------------------------
    void set_text_color(int c);
    void move_text_cursor(int row, int col);
    void print_text(std::string_view sjis);
    void print_text_inline(std::string_view sjis);
    void print_number(double x, int width);
    void print_value(double x);

    // --- read-back for hosts, tools and tests ------------------------------
    int active_page() const { return active_; }
    int visible_page() const { return visible_; }
    int text_color() const { return text_color_; }
    int cursor_row() const { return cursor_row_; }
    int cursor_col() const { return cursor_col_; }
    int palette(int index) const { return palette_[index & 15]; }
    // Colour index of a pixel given in pixel coordinates, -1 off the page.
    int page_pixel(int page, int x, int y) const {
        if (static_cast<unsigned>(x) >= unsigned(width) || static_cast<unsigned>(y) >= unsigned(height)) return -1;
        return pages_[page & 1][y * width + x];
    }
    const std::uint8_t* page_data(int page) const { return pages_[page & 1].data(); }
    const TextCell& text_cell(int row, int col) const;  // 1-based
    // Counts every change of what the screen shows, for hosts that present
    // only when something changed.
    std::uint64_t generation() const { return generation_; }

    // Maps a world point to the pixel it is drawn at (rounded to the nearest
    // pixel), or passes pixel coordinates through when no window is set.
    int map_x(double x) const {
        return window_ ? map_world(x, window_->x1, window_->x2, sx_, width) : round_pixel(x);
    }
    int map_y(double y) const {
        return window_ ? map_world(y, window_->y1, window_->y2, sy_, height) : round_pixel(y);
    }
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

    void plot(int x, int y, int c);
    void line_pixels(int x0, int y0, int x1, int y1, int c);
    void put_cells(std::string_view sjis);
    void new_line();
    void put_cell(TextCell cell);

    std::array<std::vector<std::uint8_t>, 2> pages_;
    int active_ = 0;
    int visible_ = 0;
    std::array<int, 16> palette_{};
    struct Window {
        double x1, y1, x2, y2;
    };
    std::optional<Window> window_;
    double sx_ = 1, sy_ = 1;  // the window's pixels per unit

    std::vector<TextCell> text_;  // 25 rows of 80 cells
    int text_color_ = 7;
    int cursor_row_ = 1;
    int cursor_col_ = 1;
    std::uint64_t generation_ = 0;
};

// The BASIC start-up palette, 0xGRB.
extern const std::array<int, 16> default_palette;

// The 24-bit RGB colours of the eight digital text colours.
std::uint32_t text_rgb(int text_color);
// A 0xGRB palette value as 0xRRGGBB.
std::uint32_t grb_to_rgb(int grb);

// The visible page through the palette with the text layer over it, as
// 0xRRGGBB, 640 * 400 values row by row.
void compose_frame(const Display& d, std::uint32_t* out);

// The text layer as 25 lines of UTF-8: a full-width character once for its
// two cells, an empty cell as a blank.
std::vector<std::string> text_layer_lines(const Display& d);

}  // namespace kupra2
