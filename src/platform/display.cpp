// Graphics pages, palette, world windows and the drawing operations.
#include "platform/display.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kupra2 {

const std::array<int, 16> default_palette = {
    0x000, 0x00F, 0x0F0, 0x0FF, 0xF00, 0xF0F, 0xFF0, 0xFFF,
    0x777, 0x00A, 0x0A0, 0x0AA, 0xA00, 0xA0A, 0xAA0, 0xAAA,
};


Display::Display() {
    for (auto& p : pages_) p.assign(width * height, 0);
    palette_ = default_palette;
}

// --- pages, palette, mode -------------------------------------------------

void Display::init_display() {
    // The 640x400 16-colour mode with both pages: switching the mode blanks
    // both graphics pages and shows and draws on page 0.
    for (auto& p : pages_) std::fill(p.begin(), p.end(), 0);
    active_ = 0;
    visible_ = 0;
    ++generation_;
}

void Display::select_pages(int active, int visible) {
    active_ = active & 1;
    visible_ = visible & 1;
    ++generation_;
}

void Display::clear_active_page() {
    std::fill(pages_[active_].begin(), pages_[active_].end(), 0);
    ++generation_;
}

void Display::set_palette(int index, int grb) {
    palette_[index & 15] = grb & 0xFFF;
    ++generation_;
}

void Display::reset_palette() {
    palette_ = default_palette;
    ++generation_;
}

// --- world windows ----------------------------------------------------------

void Display::set_window(double x1, double y1, double x2, double y2) {
    // The game sets the same window again and again; the points mapped under
    // it stay good as long as it is the same.
    if (window_ && window_->x1 == x1 && window_->y1 == y1 && window_->x2 == x2 && window_->y2 == y2) return;
    window_ = WorldWindow{x1, y1, x2, y2};
    sx_ = (width - 1) / (x2 - x1);
    sy_ = (height - 1) / (y2 - y1);
    mapped_.forget();
}

void Display::reset_window() {
    if (!window_) return;
    window_.reset();
    mapped_.forget();
}

std::ptrdiff_t Display::map_point(std::uint64_t xb, std::uint64_t yb) const {
    const int x = map_x(detail::MappedPoints::value(xb)), y = map_y(detail::MappedPoints::value(yb));
    const bool on_page = static_cast<unsigned>(x) < unsigned(width) && static_cast<unsigned>(y) < unsigned(height);
    auto& m = mapped_.slot(xb, yb);
    m = {xb, yb, on_page ? std::ptrdiff_t{y} * width + x : -1};
    return m.offset;
}

double Display::map_length_x(double r) const {
    if (!window_) return r;
    return r * (width - 1) / std::abs(window_->x2 - window_->x1);
}

// --- drawing ------------------------------------------------------------------

void Display::plot(int x, int y, int c) {
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    pages_[active_][y * width + x] = static_cast<std::uint8_t>(c & 15);
}

// Bresenham's line, both end points included, clipped pixel by pixel.
void Display::line_pixels(int x0, int y0, int x1, int y1, int c) {
    const int dx = std::abs(x1 - x0);
    const int dy = -std::abs(y1 - y0);
    const int sx = x0 < x1 ? 1 : -1;
    const int sy = y0 < y1 ? 1 : -1;
    // A line wholly off the page to one side draws nothing.
    if ((x0 < 0 && x1 < 0) || (y0 < 0 && y1 < 0) || (x0 >= width && x1 >= width) ||
        (y0 >= height && y1 >= height))
        return;
    int err = dx + dy;
    for (;;) {
        plot(x0, y0, c);
        if (x0 == x1 && y0 == y1) break;
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x0 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y0 += sy;
        }
    }
    ++generation_;
}

void Display::draw_line(Point p1, Point p2, int c) {
    line_pixels(map_x(p1.x), map_y(p1.y), map_x(p2.x), map_y(p2.y), c);
}

void Display::draw_box(Point p1, Point p2, int c) {
    const int x1 = map_x(p1.x), y1 = map_y(p1.y);
    const int x2 = map_x(p2.x), y2 = map_y(p2.y);
    line_pixels(x1, y1, x2, y1, c);
    line_pixels(x2, y1, x2, y2, c);
    line_pixels(x2, y2, x1, y2, c);
    line_pixels(x1, y2, x1, y1, c);
}

void Display::fill_box(Point p1, Point p2, int c) {
    int x1 = map_x(p1.x), y1 = map_y(p1.y);
    int x2 = map_x(p2.x), y2 = map_y(p2.y);
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    x1 = std::max(x1, 0);
    y1 = std::max(y1, 0);
    x2 = std::min(x2, width - 1);
    y2 = std::min(y2, height - 1);
    if (x1 > x2 || y1 > y2) return;  // wholly off the page
    auto& page = pages_[active_];
    for (int y = y1; y <= y2; ++y)
        std::fill(page.begin() + y * width + x1, page.begin() + y * width + x2 + 1,
                  static_cast<std::uint8_t>(c & 15));
    ++generation_;
}

void Display::draw_circle(Point centre, double r, int c, std::optional<double> start,
                          std::optional<double> end, double aspect) {
    constexpr double two_pi = 2 * std::numbers::pi;
    // The centre stays unrounded so that the curve is symmetric about the
    // true centre; every point of the curve is rounded on its own.
    double cx, cy;
    if (window_) {
        cx = (centre.x - window_->x1) * (width - 1) / (window_->x2 - window_->x1);
        cy = (centre.y - window_->y1) * (height - 1) / (window_->y2 - window_->y1);
    } else {
        cx = centre.x;
        cy = centre.y;
    }
    const double radius = std::abs(map_length_x(r));
    if (!(aspect > 0)) aspect = 1.0;
    double rx = radius, ry = radius;
    if (aspect > 1)
        rx = radius / aspect;
    else
        ry = radius * aspect;
    if (!std::isfinite(cx) || !std::isfinite(cy) || !std::isfinite(radius) || radius > 1.0e5) return;

    double a0 = 0, a1 = two_pi;
    if (start) {
        a0 = std::fmod(std::abs(*start), two_pi);
        a1 = end ? std::fmod(std::abs(*end), two_pi) : two_pi;
        if (end && std::abs(*end) >= two_pi && a1 == 0) a1 = two_pi;
        if (a1 < a0) a1 += two_pi;  // the arc passes east
    }
    // Points about half a pixel apart, each joined to the one before, so the
    // curve is closed however the rounding falls.
    const int steps = std::max(8, static_cast<int>(std::ceil((a1 - a0) * std::max(rx, ry) * 2)));
    int px = round_pixel(cx + rx * std::cos(a0));
    int py = round_pixel(cy - ry * std::sin(a0));
    plot(px, py, c);
    for (int i = 1; i <= steps; ++i) {
        const double t = a0 + (a1 - a0) * i / steps;
        const int x = round_pixel(cx + rx * std::cos(t));
        const int y = round_pixel(cy - ry * std::sin(t));
        if (x != px || y != py) line_pixels(px, py, x, y, c);
        px = x;
        py = y;
    }
    ++generation_;
}

namespace {

// Visits the 4-connected region around (sx, sy) of pixels that are not the
// border colour. The stack grows as needed: a fill never stops short.
template <typename Paint>
void fill_region(std::vector<std::uint8_t>& page, int sx, int sy, int border, Paint paint) {
    constexpr int w = Display::width, h = Display::height;
    if (sx < 0 || sy < 0 || sx >= w || sy >= h) return;
    const auto b = static_cast<std::uint8_t>(border & 15);
    if (page[sy * w + sx] == b) return;
    std::vector<std::uint8_t> seen(w * h, 0);
    std::vector<int> stack;
    stack.push_back(sy * w + sx);
    seen[sy * w + sx] = 1;
    // Decide the whole region first, then paint it: the region depends on
    // the border colour alone, whatever colours the painting writes.
    std::vector<int> region;
    while (!stack.empty()) {
        const int i = stack.back();
        stack.pop_back();
        region.push_back(i);
        const int x = i % w, y = i / w;
        auto visit = [&](int j) {
            if (!seen[j] && page[j] != b) {
                seen[j] = 1;
                stack.push_back(j);
            }
        };
        if (x > 0) visit(i - 1);
        if (x < w - 1) visit(i + 1);
        if (y > 0) visit(i - w);
        if (y < h - 1) visit(i + w);
    }
    for (int i : region) page[i] = paint(i % w, i / w);
}

}  // namespace

void Display::flood_fill(Point p, int fill, int border) {
    const auto f = static_cast<std::uint8_t>(fill & 15);
    fill_region(pages_[active_], map_x(p.x), map_y(p.y), border, [f](int, int) { return f; });
    ++generation_;
}

void Display::tile_fill(Point p, std::string_view pattern, int border) {
    const int rows = static_cast<int>(pattern.size() / 4);
    if (rows == 0) return;
    // Pixel (x, y) takes row y mod rows and bit 7 - (x mod 8) of that row's
    // four bytes, byte k giving bit k of the colour: anchored to the page.
    fill_region(pages_[active_], map_x(p.x), map_y(p.y), border, [&](int x, int y) {
        const int row = y % rows;
        const int bit = 7 - (x % 8);
        int colour = 0;
        for (int k = 0; k < 4; ++k)
            if ((static_cast<unsigned char>(pattern[row * 4 + k]) >> bit) & 1) colour |= 1 << k;
        return static_cast<std::uint8_t>(colour);
    });
    ++generation_;
}

void Display::grab_block(Point p1, Point p2, Block& buffer) const {
    int x1 = map_x(p1.x), y1 = map_y(p1.y);
    int x2 = map_x(p2.x), y2 = map_y(p2.y);
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    // The block keeps its whole rectangle, pixels off the page reading 0, so
    // that putting it back at the same point restores the page. Absurd
    // corners are held at one page beyond each edge to bound the buffer.
    x1 = std::clamp(x1, -width, 2 * width);
    x2 = std::clamp(x2, -width, 2 * width);
    y1 = std::clamp(y1, -height, 2 * height);
    y2 = std::clamp(y2, -height, 2 * height);
    buffer.width = x2 - x1 + 1;
    buffer.height = y2 - y1 + 1;
    buffer.pixels.assign(static_cast<std::size_t>(buffer.width) * buffer.height, 0);
    const auto& page = pages_[active_];
    for (int y = y1; y <= y2; ++y)
        for (int x = x1; x <= x2; ++x)
            if (x >= 0 && y >= 0 && x < width && y < height)
                buffer.pixels[(y - y1) * buffer.width + (x - x1)] = page[y * width + x];
}

void Display::put_block(Point p, const Block& buffer) {
    const int x0 = map_x(p.x), y0 = map_y(p.y);
    auto& page = pages_[active_];
    for (int y = 0; y < buffer.height; ++y) {
        const int py = y0 + y;
        if (py < 0 || py >= height) continue;
        for (int x = 0; x < buffer.width; ++x) {
            const int px = x0 + x;
            if (px < 0 || px >= width) continue;
            page[py * width + px] = buffer.pixels[y * buffer.width + x];
        }
    }
    ++generation_;
}

std::uint32_t grb_to_rgb(int grb) {
    const std::uint32_t g = (grb >> 8) & 15, r = (grb >> 4) & 15, b = grb & 15;
    return (r * 17) << 16 | (g * 17) << 8 | (b * 17);
}

}  // namespace kupra2
