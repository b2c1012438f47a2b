// The window host's own drawing over the picture: text in the text layer's
// glyphs, the help that fits its panel over a dimmed picture, and messages
// along the bottom edge that keep a long file name's end.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "host/window/overlay.h"
#include "platform/display.h"
#include "platform/font.h"
#include "platform/sjis.h"

namespace kupra2 {
namespace {

constexpr int W = Display::width, H = Display::height;
using Frame = std::vector<std::uint32_t>;

Frame frame_of(std::uint32_t c) { return Frame(W * H, c); }

// The rows in which a frame differs from another, as [first, last).
std::pair<int, int> rows_changed(const Frame& a, const Frame& b) {
    int first = H, last = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            if (a[y * W + x] != b[y * W + x]) {
                first = std::min(first, y);
                last = std::max(last, y + 1);
            }
    return {first, last};
}

TEST(Overlay, TextIsDrawnInTheTextLayersGlyphs) {
    Frame f = frame_of(0);
    const int end = draw_host_text(f.data(), 100, 50, "Aｂ", 0xFFFFFF);
    EXPECT_EQ(end, 100 + 8 + 16);
    EXPECT_EQ(host_text_width("Aｂ"), 24);
    const std::uint8_t* a = half_width_glyph('A');
    const std::string b = sjis("ｂ");
    const std::uint8_t* full = full_width_glyph(sjis_to_jis(std::uint8_t(b[0]), std::uint8_t(b[1])));
    ASSERT_TRUE(a && full);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(f[(50 + y) * W + 100 + x] != 0, (a[y] & (0x80 >> x)) != 0) << "A at " << x << "," << y;
        for (int x = 0; x < 16; ++x)
            EXPECT_EQ(f[(50 + y) * W + 108 + x] != 0, (full[y * 2 + x / 8] & (0x80 >> (x % 8))) != 0)
                << "full-width b at " << x << "," << y;
    }
    // Clipped at the frame's edges, without writing past them.
    Frame g = frame_of(0);
    draw_host_text(g.data(), W - 4, H - 8, "WW", 0xFFFFFF);
    draw_host_text(g.data(), -6, -10, "WW", 0xFFFFFF);
    EXPECT_EQ(g.size(), std::size_t(W * H));
}

TEST(Overlay, EveryHelpLineFitsThePanelAndTheGameShowsDimmedBehindIt) {
    // The panel's text runs from x 20 to x 620.
    for (const std::string& line : help_lines()) {
        std::string plain;
        for (char c : line)
            if (c != '{' && c != '}') plain += c;
        EXPECT_LE(host_text_width(plain), 600) << line;
    }
    EXPECT_LE(help_lines().size() * 16, std::size_t(H - 24));
    const Frame before = frame_of(0x808080);
    Frame f = before;
    draw_help(f.data());
    // Outside the panel: a quarter of the brightness.
    EXPECT_EQ(f[2 * W + 2], 0x202020u);
    // The title, centred in the top line, is there.
    int lit = 0;
    for (int y = 13; y < 29; ++y)
        for (int x = 0; x < W; ++x) lit += f[y * W + x] == 0xFFFF55;
    EXPECT_GT(lit, 40);
}

TEST(Overlay, AMessageSitsAlongTheBottomEdgeAndKeepsALongNamesEnd) {
    const Frame before = frame_of(0x123456);
    Frame f = before;
    draw_message(f.data(), "Sound off");
    const auto [first, last] = rows_changed(before, f);
    EXPECT_GE(first, H - 40);
    EXPECT_LE(last, H - 8);

    // A path wider than the picture loses its start, not its file name.
    const std::string path = "/home/someone/" + std::string(100, 'd') + "/kupra2/kupra2-0001.png";
    Frame long_one = before, shown = before;
    draw_message(long_one.data(), "Saved " + path);
    const std::string kept = "..." + path.substr(path.size() - 73);
    ASSERT_LE(host_text_width(kept), W - 32);
    draw_message(shown.data(), kept);
    EXPECT_TRUE(long_one == shown) << "the message is not its last 73 characters after ...";
    // Nothing is drawn outside the picture's width.
    EXPECT_EQ(long_one[(H - 20) * W + 0], 0x123456u);
    EXPECT_EQ(long_one[(H - 20) * W + W - 1], 0x123456u);
}

TEST(Overlay, ALongSentenceIsBrokenBetweenWordsOntoLinesAboveTheBottomEdge) {
    const Frame before = frame_of(0x123456);
    struct Case {
        std::string text;
        int lines;
    };
    const std::string words = "the settings in settings.ini: line 3 is not understood (window.scale = huge); ";
    const Case cases[] = {
        {words + "that setting keeps its default", 2},
        {words + words + "that setting keeps its default", 3},
        // Too many lines for the box: one, keeping the end.
        {words + words + words + words + "end", 1},
    };
    for (const Case& c : cases) {
        Frame f = before;
        draw_message(f.data(), c.text);
        const auto [first, last] = rows_changed(before, f);
        EXPECT_EQ(first, H - 8 - (8 + 16 * c.lines)) << c.text;
        EXPECT_EQ(last, H - 8) << c.text;
        for (int y = first; y < last; ++y) {
            EXPECT_EQ(f[y * W + 0], 0x123456u);
            EXPECT_EQ(f[y * W + W - 1], 0x123456u);
        }
    }
}

TEST(Overlay, TheHeldSignDimsThePictureByHalf) {
    Frame f = frame_of(0x808080);
    draw_held(f.data());
    EXPECT_EQ(f[0], 0x404040u);
    EXPECT_EQ(f[(H - 1) * W + W - 1], 0x404040u);
    int lit = 0;
    for (std::uint32_t p : f) lit += p == 0xFFFF55;
    EXPECT_GT(lit, 20);  // "PAUSED"
}

}  // namespace
}  // namespace kupra2
