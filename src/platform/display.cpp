// Graphics pages, palette, world windows and the drawing operations.
#include "platform/display.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <numbers>
#include <utility>

namespace kupra2 {

namespace {

// The game's rows are short: a picture of a cell is some sixty pixels wide,
// a gauge sixty-five. A call into the C library for each of them, or the
// string instruction the compiler puts in its place, costs more than the
// copy itself; so a row of up to 128 bytes is moved in pieces of 16 bytes,
// the last one overlapping the one before, with no loop and no call. The
// rows of a rectangle are all as long, so which pieces a row takes is
// decided once for all of them.
using Piece = std::array<std::uint8_t, 16>;

inline void put_piece(std::uint8_t* to, const Piece& piece) { std::memcpy(to, piece.data(), 16); }
inline Piece get_piece(const std::uint8_t* from) {
    Piece p;
    std::memcpy(p.data(), from, 16);
    return p;
}

// How a row of n bytes is moved: byte by byte below 16 (0), in
// ceil(n / 16) pieces from 16 to 128 (1-8), above that by the C library
// (library_row).
constexpr int library_row = 9;
constexpr int row_pieces(std::size_t n) {
    return n < 16 ? 0 : n <= 128 ? static_cast<int>((n + 15) / 16) : library_row;
}

// n bytes from `from` to `to`, which do not overlap.
template <int Pieces>
inline void copy_row(std::uint8_t* to, const std::uint8_t* from, std::size_t n) {
    if constexpr (Pieces == library_row) {
        std::memcpy(to, from, n);
    } else if constexpr (Pieces == 0) {
        for (std::size_t i = 0; i < n; ++i) to[i] = from[i];
    } else {
        std::array<Piece, Pieces> p;
        for (int i = 0; i + 1 < Pieces; ++i) p[i] = get_piece(from + 16 * i);
        p[Pieces - 1] = get_piece(from + n - 16);
        for (int i = 0; i + 1 < Pieces; ++i) put_piece(to + 16 * i, p[i]);
        put_piece(to + n - 16, p[Pieces - 1]);
    }
}

// n bytes of the colour the piece holds, from `to` on.
template <int Pieces>
inline void fill_row(std::uint8_t* to, const Piece& p, std::size_t n) {
    if constexpr (Pieces == library_row) {
        std::memset(to, p[0], n);
    } else if constexpr (Pieces == 0) {
        for (std::size_t i = 0; i < n; ++i) to[i] = p[0];
    } else {
        for (int i = 0; i + 1 < Pieces; ++i) put_piece(to + 16 * i, p);
        put_piece(to + n - 16, p);
    }
}

// Calls f.template operator()<P>() with the pieces for rows of n bytes.
template <class F>
inline void with_row_pieces(std::size_t n, F&& f) {
    switch (row_pieces(n)) {
        case 0: f.template operator()<0>(); break;
        case 1: f.template operator()<1>(); break;
        case 2: f.template operator()<2>(); break;
        case 3: f.template operator()<3>(); break;
        case 4: f.template operator()<4>(); break;
        case 5: f.template operator()<5>(); break;
        case 6: f.template operator()<6>(); break;
        case 7: f.template operator()<7>(); break;
        case 8: f.template operator()<8>(); break;
        default: f.template operator()<library_row>(); break;
    }
}

// `rows` rows of n bytes, each `to_step` after the one before, from rows
// `from_step` apart that do not overlap them.
inline void copy_rows(std::uint8_t* to, std::ptrdiff_t to_step, const std::uint8_t* from, std::ptrdiff_t from_step,
                      int rows, std::size_t n) {
    // The loop works on copies of its own: a store of a byte may alias
    // anything, and would make the compiler reload what it reads through
    // the lambda's references on every row.
    with_row_pieces(n, [&]<int P>() {
        std::uint8_t* t = to;
        const std::uint8_t* f = from;
        const std::ptrdiff_t t_step = to_step, f_step = from_step;
        const std::size_t length = n;
        for (int r = rows; r > 0; --r, t += t_step, f += f_step) copy_row<P>(t, f, length);
    });
}

// `rows` rows of n bytes of `colour`, each `step` after the one before.
inline void fill_rows(std::uint8_t* to, std::ptrdiff_t step, int rows, std::uint8_t colour, std::size_t n) {
    Piece p;
    p.fill(colour);
    with_row_pieces(n, [&]<int P>() {
        std::uint8_t* t = to;
        const Piece piece = p;
        const std::ptrdiff_t t_step = step;
        const std::size_t length = n;
        for (int r = rows; r > 0; --r, t += t_step) fill_row<P>(t, piece, length);
    });
}

// One row of n bytes of `colour` (a fill's run, most often a whole row).
inline void fill_row(std::uint8_t* to, std::uint8_t colour, std::size_t n) {
    if (row_pieces(n) == library_row)
        std::memset(to, colour, n);
    else
        fill_rows(to, 0, 1, colour, n);
}

// The pages of the displays gone on this thread, kept for the next ones
// made here: a verifier plays game after game, each on a display of its
// own, and a page's memory taken from the system afresh costs a fault for
// every few kilobytes of it, and memory given back a call into the system.
constexpr std::size_t spare_pages_kept = 4;
thread_local bool spare_pages_gone = false;
struct SparePages {
    std::vector<std::vector<std::uint8_t>> pages;
    ~SparePages() { spare_pages_gone = true; }
};
// The thread's spare pages; none once the thread is ending.
SparePages* spare_pages() {
    if (spare_pages_gone) return nullptr;
    thread_local SparePages spare;
    return &spare;
}

}  // namespace

const std::array<int, 16> default_palette = {
    0x000, 0x00F, 0x0F0, 0x0FF, 0xF00, 0xF0F, 0xFF0, 0xFFF, 0x777, 0x00A, 0x0A0, 0x0AA, 0xA00, 0xA0A, 0xAA0, 0xAAA,
};

Display::Display() {
    SparePages* spare = spare_pages();
    for (auto& p : pages_) {
        if (spare && !spare->pages.empty()) {
            p = std::move(spare->pages.back());
            spare->pages.pop_back();
            std::fill(p.begin(), p.end(), std::uint8_t{0});
        } else {
            p.assign(std::size_t{width} * height, 0);
        }
    }
    palette_ = default_palette;
}

Display::~Display() {
    SparePages* spare = spare_pages();
    if (!spare) return;
    for (auto& p : pages_)
        if (p.size() == std::size_t{width} * height && spare->pages.size() < spare_pages_kept)
            spare->pages.push_back(std::move(p));
}

// --- pages, palette, mode -------------------------------------------------

void Display::init_display() {
    // The 640x400 16-colour mode with both pages: switching the mode blanks
    // both graphics pages and shows and draws on page 0.
    for (int p = 0; p < 2; ++p) blank_page(p);
    active_ = 0;
    visible_ = 0;
    changes_.everything();
}

void Display::select_pages(int active, int visible) {
    active_ = active & 1;
    if ((visible & 1) != visible_) {
        visible_ = visible & 1;
        changes_.everything();
    } else {
        changes_.other();
    }
}

void Display::clear_active_page() {
    blank_page(active_);
    changes_.rows(active_, 0, height - 1);
}

void Display::blank_page(int page) {
    // A page nothing was drawn on since its last clear is blank already.
    if (!blank_[page]) std::fill(pages_[page].begin(), pages_[page].end(), 0);
    blank_[page] = true;
}

void Display::wrote_rows(int y1, int y2) {
    changes_.rows(active_, y1, y2);
    blank_[active_] = false;
}

void Display::set_palette(int index, int grb) {
    palette_[index & 15] = grb & 0xFFF;
    changes_.everything();
}

void Display::reset_palette() {
    palette_ = default_palette;
    changes_.everything();
}

void Display::add_changed_rows(std::uint64_t since, PictureRows& rows) const {
    if (changes_.everything_since(since)) {
        rows.set();
        return;
    }
    constexpr int band_rows = decltype(changes_)::band_rows;
    for (int b = 0; b < decltype(changes_)::bands; ++b)
        if (changes_.band_changed_since(visible_, b, since))
            for (int y = b * band_rows; y < (b + 1) * band_rows; ++y) rows.set(static_cast<std::size_t>(y));
}

// --- world windows ----------------------------------------------------------

void Display::set_window(double x1, double y1, double x2, double y2) {
    // The game sets the same window again and again; the points mapped under
    // it stay good as long as it is the same.
    if (window_ && window_->x1 == x1 && window_->y1 == y1 && window_->x2 == x2 && window_->y2 == y2) return;
    window_ = WorldWindow{x1, y1, x2, y2};
    sx_ = (width - 1) / (x2 - x1);
    sy_ = (height - 1) / (y2 - y1);
    use_window_table();
}

void Display::reset_window() {
    if (!window_) return;
    window_.reset();
    use_window_table();
}

void Display::use_window_table() {
    Mapped& other = mapped_[1 - current_];
    current_ = 1 - current_;
    if (other.window == window_) return;  // the window before: its points are good
    // A window of its own takes the place of the older one.
    other.window = window_;
    other.points.forget();
    other.list = 0;
}

PointList::PointList(std::vector<Point> points) : points_(std::move(points)) {
    static std::atomic<std::uint64_t> lists{0};
    id_ = ++lists;
}

void Display::pixels_at(const PointList& list, int* out) const {
    const Mapped& m = mapped_[current_];
    const std::size_t n = list.size();
    if (m.list != list.id()) {
        m.list_offsets.resize(n);
        for (std::size_t i = 0; i < n; ++i) m.list_offsets[i] = point_offset(list.points()[i]);
        m.list = list.id();
    }
    const std::uint8_t* page = pages_[active_].data();
    const std::ptrdiff_t* offsets = m.list_offsets.data();
    for (std::size_t i = 0; i < n; ++i) out[i] = offsets[i] < 0 ? -1 : page[offsets[i]];
}

std::ptrdiff_t Display::map_point(std::uint64_t xb, std::uint64_t yb) const {
    const int x = map_x(detail::MappedPoints::value(xb)), y = map_y(detail::MappedPoints::value(yb));
    const bool on_page = static_cast<unsigned>(x) < unsigned(width) && static_cast<unsigned>(y) < unsigned(height);
    auto& m = mapped_[current_].points.slot(xb, yb);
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

bool Display::fill_rect(int x1, int y1, int x2, int y2, int c) {
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    x1 = std::max(x1, 0);
    y1 = std::max(y1, 0);
    x2 = std::min(x2, width - 1);
    y2 = std::min(y2, height - 1);
    if (x1 > x2 || y1 > y2) return false;  // wholly off the page
    std::uint8_t* page = pages_[active_].data();
    const auto colour = static_cast<std::uint8_t>(c & 15);
    if (x1 == x2) {
        for (int y = y1; y <= y2; ++y) page[y * width + x1] = colour;
    } else if (x1 == 0 && x2 == width - 1) {
        // Whole rows lie one after the other.
        std::memset(page + y1 * width, colour, std::size_t(y2 - y1 + 1) * width);
    } else {
        fill_rows(page + y1 * width + x1, width, y2 - y1 + 1, colour, std::size_t(x2 - x1 + 1));
    }
    wrote_rows(y1, y2);
    return true;
}

// Bresenham's line, both end points included. A line along a row or a
// column is the same run of pixels filled at once; any other is clipped
// pixel by pixel.
void Display::line_pixels(int x0, int y0, int x1, int y1, int c) {
    if (x0 == x1 || y0 == y1) {
        fill_rect(x0, y0, x1, y1, c);
        return;
    }
    const int dx = std::abs(x1 - x0);
    const int dy = -std::abs(y1 - y0);
    const int sx = x0 < x1 ? 1 : -1;
    const int sy = y0 < y1 ? 1 : -1;
    // A line wholly off the page to one side draws nothing.
    if ((x0 < 0 && x1 < 0) || (y0 < 0 && y1 < 0) || (x0 >= width && x1 >= width) || (y0 >= height && y1 >= height))
        return;
    wrote_rows(std::min(y0, y1), std::max(y0, y1));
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

void Display::fill_box(Point p1, Point p2, int c) { fill_rect(map_x(p1.x), map_y(p1.y), map_x(p2.x), map_y(p2.y), c); }

void Display::draw_circle(Point centre, double r, int c, std::optional<double> start, std::optional<double> end,
                          double aspect) {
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
    wrote_rows(py, py);
    for (int i = 1; i <= steps; ++i) {
        const double t = a0 + (a1 - a0) * i / steps;
        const int x = round_pixel(cx + rx * std::cos(t));
        const int y = round_pixel(cy - ry * std::sin(t));
        if (x != px || y != py) line_pixels(px, py, x, y, c);
        px = x;
        py = y;
    }
}

// Every display on a thread fills with the same scratch memory, so that a
// display made afresh (as each game of a verifier makes one) costs no
// first-touch of a page-sized buffer.
Display::FillScratch& Display::fill_scratch() {
    thread_local FillScratch scratch;
    return scratch;
}

// The region of a fill is 4-connected and bounded by the border colour
// alone, and it is decided whole before anything is painted, so that the
// colours a fill writes never change where it goes. It is found as runs:
// from a run, each row above and below is walked along the run's length,
// and every stretch of non-border pixels met there is followed to the
// border at both ends and becomes a run of its own. A run always reaches
// from border to border (or the page's edge), so the first pixel of a
// stretch tells whether its whole run has been found already.
void Display::find_region(int sx, int sy, int border) {
    FillScratch& scratch = fill_scratch();
    constexpr int w = width, h = height;
    auto& region = scratch.region;
    auto& pending = scratch.pending;
    region.clear();
    pending.clear();
    if (sx < 0 || sy < 0 || sx >= w || sy >= h) return;
    const std::uint8_t* page = pages_[active_].data();
    const auto b = static_cast<std::uint8_t>(border & 15);
    if (page[sy * w + sx] == b) return;
    if (scratch.seen.empty()) scratch.seen.assign(std::size_t{w} * h, 0);
    std::uint8_t* seen = scratch.seen.data();

    // The last pixel of the run through x: the one before the next border
    // pixel, or the row's last.
    auto run_end = [b](const std::uint8_t* row, int x) {
        const void* border_pixel = std::memchr(row + x, b, static_cast<std::size_t>(w - x));
        return border_pixel ? static_cast<int>(static_cast<const std::uint8_t*>(border_pixel) - row) - 1 : w - 1;
    };
    auto run_start = [b](const std::uint8_t* row, int x) {
        while (x > 0 && row[x - 1] != b) --x;
        return x;
    };
    auto take = [&](int y, int x1, int x2) {
        fill_row(seen + y * w + x1, 1, static_cast<std::size_t>(x2 - x1 + 1));
        region.push_back({y, x1, x2});
        pending.push_back({y, x1, x2});
    };

    const std::uint8_t* seed_row = page + sy * w;
    take(sy, run_start(seed_row, sx), run_end(seed_row, sx));
    while (!pending.empty()) {
        const Span s = pending.back();
        pending.pop_back();
        for (const int y : {s.y - 1, s.y + 1}) {
            if (y < 0 || y >= h) continue;
            const std::uint8_t* row = page + y * w;
            const std::uint8_t* row_seen = seen + y * w;
            for (int x = s.x1; x <= s.x2;) {
                if (row[x] == b) {
                    ++x;
                    continue;
                }
                // Only a stretch at the run's first pixel can reach further
                // left; any other begins just after a border pixel.
                const int end = run_end(row, x);
                if (!row_seen[x]) take(y, x == s.x1 ? run_start(row, x) : x, end);
                x = end + 2;  // past the border pixel that ends the run
            }
        }
    }
}

void Display::flood_fill(Point p, int fill, int border) {
    FillScratch& scratch = fill_scratch();
    find_region(map_x(p.x), map_y(p.y), border);
    const auto f = static_cast<std::uint8_t>(fill & 15);
    std::uint8_t* page = pages_[active_].data();
    for (const Span& s : scratch.region) {
        const std::size_t at = std::size_t(s.y) * width + s.x1, n = std::size_t(s.x2 - s.x1 + 1);
        fill_row(page + at, f, n);
        fill_row(scratch.seen.data() + at, 0, n);
        wrote_rows(s.y, s.y);
    }
    if (scratch.region.empty()) changes_.other();
}

void Display::tile_fill(Point p, std::string_view pattern, int border) {
    FillScratch& scratch = fill_scratch();
    const int rows = static_cast<int>(pattern.size() / 4);
    if (rows == 0) return;
    find_region(map_x(p.x), map_y(p.y), border);
    if (!scratch.region.empty()) {
        // Pixel (x, y) takes row y mod rows and bit 7 - (x mod 8) of that
        // row's four bytes, byte k giving bit k of the colour: anchored to
        // the page. Each row the page can use is worked out once, as the
        // colours of 8 pixels.
        auto& tile = scratch.tile;
        tile.resize(static_cast<std::size_t>(std::min(rows, height)));
        for (std::size_t r = 0; r < tile.size(); ++r)
            for (int i = 0; i < 8; ++i) {
                int colour = 0;
                for (int k = 0; k < 4; ++k)
                    if ((static_cast<unsigned char>(pattern[r * 4 + k]) >> (7 - i)) & 1) colour |= 1 << k;
                tile[r][i] = static_cast<std::uint8_t>(colour);
            }
        std::uint8_t* page = pages_[active_].data();
        for (const Span& s : scratch.region) {
            std::uint8_t* row = page + s.y * width;
            const std::uint8_t* pixels = tile[s.y % rows].data();
            int x = s.x1;
            for (; x <= s.x2 && x % 8 != 0; ++x) row[x] = pixels[x % 8];
            for (; x + 7 <= s.x2; x += 8) std::memcpy(row + x, pixels, 8);
            for (; x <= s.x2; ++x) row[x] = pixels[x % 8];
            fill_row(scratch.seen.data() + s.y * width + s.x1, 0, std::size_t(s.x2 - s.x1 + 1));
            wrote_rows(s.y, s.y);
        }
    }
    if (scratch.region.empty()) changes_.other();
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
    // The rows and columns of the rectangle that lie on the page.
    const int px1 = std::max(x1, 0), px2 = std::min(x2, width - 1);
    const int py1 = std::max(y1, 0), py2 = std::min(y2, height - 1);
    const std::size_t size = static_cast<std::size_t>(buffer.width) * buffer.height;
    // A rectangle wholly on the page is copied over every pixel; one that
    // is not starts from 0.
    if (px1 == x1 && px2 == x2 && py1 == y1 && py2 == y2)
        buffer.pixels.resize(size);
    else
        buffer.pixels.assign(size, 0);
    if (px1 > px2 || py1 > py2) return;
    copy_rows(buffer.pixels.data() + std::size_t(py1 - y1) * buffer.width + (px1 - x1), buffer.width,
              pages_[active_].data() + py1 * width + px1, width, py2 - py1 + 1, std::size_t(px2 - px1 + 1));
}

void Display::put_block(Point p, const Block& buffer) {
    const int x0 = map_x(p.x), y0 = map_y(p.y);
    // The block's rows and columns that land on the page, each row copied
    // whole.
    const int bx1 = std::max(0, -x0), bx2 = std::min(buffer.width, width - x0);
    const int by1 = std::max(0, -y0), by2 = std::min(buffer.height, height - y0);
    const bool whole = buffer.width > 0 && buffer.height > 0 &&
                       buffer.pixels.size() >= static_cast<std::size_t>(buffer.width) * buffer.height;
    if (whole && bx1 < bx2) {
        if (by1 < by2)
            copy_rows(pages_[active_].data() + (y0 + by1) * width + x0 + bx1, width,
                      buffer.pixels.data() + std::size_t(by1) * buffer.width + bx1, buffer.width, by2 - by1,
                      std::size_t(bx2 - bx1));
        wrote_rows(y0 + by1, y0 + by2 - 1);
    } else {
        changes_.other();
    }
}

std::uint32_t grb_to_rgb(int grb) {
    const std::uint32_t g = (grb >> 8) & 15, r = (grb >> 4) & 15, b = grb & 15;
    return (r * 17) << 16 | (g * 17) << 8 | (b * 17);
}

}  // namespace kupra2
