/*
 * Converts UTF-8 to Shift-JIS and walks the bytes, taking a valid lead and trail pair as one
 * 16-pixel glyph and any other byte as an 8-pixel one. Drawing and measuring make the same choice,
 * so a measured width matches the advance. The question dims the frame, sizes its box from the
 * measured widths, then draws box and text over it in that order.
 */
#include "host/host_text.h"

#include <algorithm>

#include "platform/display.h"
#include "platform/font.h"
#include "platform/sjis.h"

namespace kupra2 {

namespace {

constexpr int W = Display::width, H = Display::height;
constexpr int line_height = 16;

void put(std::uint32_t* frame, int x, int y, std::uint32_t c) {
    if (x >= 0 && x < W && y >= 0 && y < H) frame[y * W + x] = c;
}

}  // namespace

int draw_host_text(std::uint32_t* frame, int x, int y, std::string_view utf8, std::uint32_t colour) {
    const std::string s = sjis(utf8);
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto b = static_cast<std::uint8_t>(s[i]);
        const std::uint8_t* glyph = nullptr;
        int width = 8;
        // A lead byte without a valid trail takes the half-width branch and uses up one byte;
        // host_text_width must keep the same test.
        if (is_sjis_lead(b) && i + 1 < s.size() && is_sjis_trail(static_cast<std::uint8_t>(s[i + 1]))) {
            glyph = full_width_glyph(sjis_to_jis(b, static_cast<std::uint8_t>(s[i + 1])));
            width = 16;
            ++i;
        } else {
            glyph = half_width_glyph(b);
        }
        if (glyph) {
            const int stride = width / 8;
            // Rows are 1 or 2 bytes, leftmost pixel in the high bit: gx 10 reads byte 1 with mask
            // 0x20.
            for (int gy = 0; gy < 16; ++gy)
                for (int gx = 0; gx < width; ++gx)
                    if (glyph[gy * stride + gx / 8] & (0x80 >> (gx % 8))) put(frame, x + gx, y + gy, colour);
        }
        // Advances even without a glyph, keeping to the measured width.
        x += width;
    }
    return x;
}

int host_text_width(std::string_view utf8) {
    const std::string s = sjis(utf8);
    int w = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto b = static_cast<std::uint8_t>(s[i]);
        if (is_sjis_lead(b) && i + 1 < s.size() && is_sjis_trail(static_cast<std::uint8_t>(s[i + 1]))) {
            w += 16;
            ++i;
        } else {
            w += 8;
        }
    }
    return w;
}

void dim_rect(std::uint32_t* frame, int x0, int y0, int x1, int y1, int shift) {
    // Clears bits shifted in from the neighbouring channel: shift 1 gives 0x7F7F7F, so 0x010000
    // becomes 0, not 0x008000.
    const std::uint32_t mask = (0xFFu >> shift) * 0x010101u;
    for (int y = std::max(y0, 0); y < std::min(y1, H); ++y)
        for (int x = std::max(x0, 0); x < std::min(x1, W); ++x) frame[y * W + x] = (frame[y * W + x] >> shift) & mask;
}

void draw_box(std::uint32_t* frame, int x0, int y0, int x1, int y1, std::uint32_t fill) {
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            put(frame, x, y, (y == y0 || y == y1 - 1 || x == x0 || x == x1 - 1) ? host_colours::border : fill);
}

void draw_question(std::uint32_t* frame, std::string_view title, const std::vector<std::string>& lines) {
    dim_rect(frame, 0, 0, W, H, 1);
    int w = host_text_width(title);
    for (const std::string& l : lines) w = std::max(w, host_text_width(l));
    w += 32;
    // Three lines give 16 + 64 + 8 = 88, so y0 is 156 and the lines start at 184.
    const int h = 16 + line_height * static_cast<int>(lines.size() + 1) + 8;
    const int x0 = (W - w) / 2, y0 = (H - h) / 2;
    draw_box(frame, x0, y0, x0 + w, y0 + h, host_colours::panel);
    draw_host_text(frame, (W - host_text_width(title)) / 2, y0 + 8, title, host_colours::yellow);
    int y = y0 + 8 + line_height + 4;
    for (const std::string& l : lines) {
        draw_host_text(frame, x0 + 16, y, l, host_colours::white);
        y += line_height;
    }
}

}  // namespace kupra2
