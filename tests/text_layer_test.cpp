// The text layer: Shift-JIS cells, the cursor, the print operations, and how
// the layer shows over the graphics in compose_frame.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/font.h"
#include "platform/screen.h"
#include "platform/sjis.h"

namespace kupra2 {
namespace {

constexpr int W = Display::width;

std::vector<std::uint32_t> frame_of(const Screen& d) {
    std::vector<std::uint32_t> f(W * Display::height);
    compose_frame(d, f.data());
    return f;
}

// The row's cells as a plain string: single cells as their byte, both
// halves of a full-width character as its two bytes, empty cells as '_'.
std::string row_cells(const Screen& d, int row) {
    std::string s;
    for (int col = 1; col <= TextLayer::columns; ++col) {
        const TextCell& c = d.text.text_cell(row, col);
        if (c.kind == TextCell::empty)
            s += '_';
        else if (c.kind == TextCell::single)
            s += static_cast<char>(c.code);
        else if (c.kind == TextCell::left_half)
            s += static_cast<char>(c.code >> 8);
        else
            s += static_cast<char>(c.code & 0xFF);
    }
    return s;
}

// Cells first..first+n-1 of a row.
std::string cells(const Screen& d, int row, int first, int n) { return row_cells(d, row).substr(first - 1, n); }

// --- Shift-JIS ------------------------------------------------------------------

TEST(ShiftJis, GameTextsConvertToCodePage932) {
    EXPECT_EQ(sjis("A1."), "A1.");
    EXPECT_EQ(sjis("あ"), "\x82\xA0");
    EXPECT_EQ(sjis("Ａ"), "\x82\x60");
    EXPECT_EQ(sjis("Ｚ"), "\x82\x79");
    EXPECT_EQ(sjis("Ⅰ"), "\x87\x54");
    EXPECT_EQ(sjis("Ⅹ"), "\x87\x5D");
    EXPECT_EQ(sjis("▼●★"), "\x81\xA5\x81\x9C\x81\x9A");
    EXPECT_EQ(utf8_from_sjis("\x87\x54\x82\xA0z"), "Ⅰあz");
}

TEST(ShiftJis, WhatCodePage932LacksBecomesAQuestionMarkEach) {
    EXPECT_EQ(sjis("a€b"), "a?b");                       // not in code page 932
    EXPECT_EQ(sjis("\xF0\x9F\x98\x80Ａ"), "?\x82\x60");  // beyond the basic plane
    EXPECT_EQ(sjis("x\xE3\x81y"), "x?y");                // a sequence cut short
    EXPECT_EQ(sjis("\x80\x80z"), "?z");                  // continuation bytes alone
    EXPECT_EQ(sjis("\xC0\xAF"), "?");                    // a too-long form of "/"
    EXPECT_EQ(sjis("ｱﾝ"), "\xB1\xDD");                   // half-width katakana: one byte each
}

TEST(ShiftJis, BytesThatAreNotShiftJisBecomeOneReplacementEach) {
    EXPECT_EQ(utf8_from_sjis("\xB1\xDD"), "ｱﾝ");
    EXPECT_EQ(utf8_from_sjis("a\x82"), "a\xEF\xBF\xBD");  // a lead byte at the end
    EXPECT_EQ(utf8_from_sjis("\x82"
                             "A"),
              "\xEF\xBF\xBD"
              "A");                                          // a lead byte before a byte no trail can be
    EXPECT_EQ(utf8_from_sjis("\x85\x40"), "\xEF\xBF\xBD@");  // a pair code page 932 leaves empty
}

TEST(ShiftJis, EveryTwoByteCharacterConvertsBackToItsCode) {
    // Through UTF-8 and back, every character of the table lands on its own
    // code or, for the few that code page 932 has twice (the NEC and IBM
    // copies), on the code it prefers, which itself comes back unchanged.
    int characters = 0;
    for (int lead = 0x81; lead <= 0xFC; ++lead) {
        if (!is_sjis_lead(static_cast<std::uint8_t>(lead))) continue;
        for (int trail = 0x40; trail <= 0xFC; ++trail) {
            if (trail == 0x7F) continue;
            const std::string code{static_cast<char>(lead), static_cast<char>(trail)};
            const std::string text = utf8_from_sjis(code);
            if (text.find("\xEF\xBF\xBD") != std::string::npos) continue;
            ++characters;
            const std::string back = sjis(text);
            ASSERT_EQ(back.size(), 2u) << std::hex << lead << " " << trail;
            if (back != code) {
                EXPECT_EQ(utf8_from_sjis(back), text) << std::hex << lead << " " << trail;
            }
        }
    }
    EXPECT_GT(characters, 7000);  // JIS X 0208 and the extensions
}

TEST(ShiftJis, ToJisIsArithmetic) {
    const struct {
        std::uint8_t s1, s2;
        std::uint16_t jis;
    } cases[] = {
        {0x81, 0x40, 0x2121},  // first cell of the table
        {0x82, 0x60, 0x2341},  // Ａ
        {0x82, 0xA0, 0x2422},  // あ
        {0x87, 0x54, 0x2D35},  // Ⅰ
        {0x87, 0x5D, 0x2D3E},  // Ⅹ
        {0x88, 0x9F, 0x3021},  // trail byte 0x9F starts an even row
        {0x9F, 0xFC, 0x5E7E},  // last lead byte below 0xA0
        {0xE0, 0x40, 0x5F21},  // first lead byte above the half-width range
        {0x81, 0x80, 0x2160},  // the trail byte after the 0x7F gap
    };
    for (const auto& c : cases) EXPECT_EQ(sjis_to_jis(c.s1, c.s2), c.jis) << std::hex << int(c.s1) << " " << int(c.s2);
}

// --- cells and the cursor ----------------------------------------------------------

TEST(TextCells, FullWidthCharacterTakesTwoCells) {
    Screen d;
    d.text.move_text_cursor(4, 10);
    d.text.print_text_inline(sjis("あA"));
    const TextCell& left = d.text.text_cell(4, 10);
    const TextCell& right = d.text.text_cell(4, 11);
    EXPECT_EQ(left.kind, TextCell::left_half);
    EXPECT_EQ(right.kind, TextCell::right_half);
    EXPECT_EQ(left.code, 0x82A0);
    EXPECT_EQ(right.code, 0x82A0);
    EXPECT_EQ(d.text.text_cell(4, 12).kind, TextCell::single);
    EXPECT_EQ(d.text.text_cell(4, 12).code, 'A');
    EXPECT_EQ(d.text.cursor_row(), 4);
    EXPECT_EQ(d.text.cursor_col(), 13);
    EXPECT_EQ(text_layer_lines(d.text)[3], std::string(9, ' ') + "あA" + std::string(68, ' '));
}

TEST(TextCells, PrintTextEndsTheLineAndInlineDoesNot) {
    Screen d;
    d.text.move_text_cursor(3, 5);
    d.text.print_text_inline("ab");
    d.text.print_text("cd");
    d.text.print_text_inline("e");
    EXPECT_EQ(cells(d, 3, 5, 4), "abcd");
    EXPECT_EQ(cells(d, 4, 1, 2), "e_");
    EXPECT_EQ(d.text.cursor_row(), 4);
    EXPECT_EQ(d.text.cursor_col(), 2);
}

TEST(TextCells, FullWidthCharacterAtColumn79FillsTheRow) {
    Screen d;
    d.text.move_text_cursor(5, 79);
    d.text.print_text(sjis("Ⅰ"));
    EXPECT_EQ(d.text.text_cell(5, 79).kind, TextCell::left_half);
    EXPECT_EQ(d.text.text_cell(5, 80).kind, TextCell::right_half);
    // The line ends once: the next row is not skipped.
    EXPECT_EQ(d.text.cursor_row(), 6);
    EXPECT_EQ(d.text.cursor_col(), 1);
}

TEST(TextCells, FullWidthCharacterAtColumn80MovesToTheNextRow) {
    Screen d;
    d.text.move_text_cursor(5, 80);
    d.text.print_text_inline(sjis("あ"));
    EXPECT_EQ(d.text.text_cell(5, 80).kind, TextCell::empty);
    EXPECT_EQ(d.text.text_cell(6, 1).kind, TextCell::left_half);
    EXPECT_EQ(d.text.text_cell(6, 2).kind, TextCell::right_half);
    EXPECT_EQ(d.text.cursor_row(), 6);
    EXPECT_EQ(d.text.cursor_col(), 3);
}

TEST(TextCells, HalfWidthTextPastColumn80GoesOnInTheNextRow) {
    Screen d;
    d.text.move_text_cursor(2, 79);
    d.text.print_text_inline("abc");
    EXPECT_EQ(cells(d, 2, 79, 2), "ab");
    EXPECT_EQ(cells(d, 3, 1, 2), "c_");
}

TEST(TextCells, PrintingPastRow25ScrollsUp) {
    Screen d;
    for (int row = 1; row <= 25; ++row) {
        d.text.move_text_cursor(row, 1);
        d.text.print_text_inline(std::string(1, static_cast<char>('A' + row - 1)));
    }
    d.text.move_text_cursor(25, 1);
    d.text.print_text("Z");
    EXPECT_EQ(cells(d, 1, 1, 1), "B");
    EXPECT_EQ(cells(d, 23, 1, 1), "X");
    EXPECT_EQ(cells(d, 24, 1, 1), "Z");
    EXPECT_EQ(row_cells(d, 25), std::string(80, '_'));
    EXPECT_EQ(d.text.cursor_row(), 25);
    EXPECT_EQ(d.text.cursor_col(), 1);
}

TEST(TextCells, ClearScreenEmptiesTheLayerAndHomesTheCursor) {
    Screen d;
    d.text.move_text_cursor(10, 10);
    d.text.print_text_inline("xyz");
    d.text.clear();
    EXPECT_EQ(row_cells(d, 10), std::string(80, '_'));
    EXPECT_EQ(d.text.cursor_row(), 1);
    EXPECT_EQ(d.text.cursor_col(), 1);
}

// --- numbers ---------------------------------------------------------------------------

TEST(PrintNumber, RoundsAndRightAlignsInItsField) {
    const struct {
        double x;
        int width;
        const char* shown;
    } cases[] = {
        {123, 8, "     123"},
        {0, 8, "       0"},
        {0, 2, " 0"},
        {7, 2, " 7"},
        {10, 2, "10"},
        {2.5, 2, " 3"},
        {2.4, 2, " 2"},
        {-0.4, 2, " 0"},
        {-5, 2, "-5"},
        {1234567, 7, "1234567"},
        {99999999, 8, "99999999"},
        {123456789, 8, "%123456789"},  // too wide: whole, after a "%"
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        Screen d;
        d.text.move_text_cursor(3, 7);
        d.text.print_number(c.x, c.width);
        const std::string shown = c.shown;
        EXPECT_EQ(cells(d, 3, 7, static_cast<int>(shown.size())), shown);
        EXPECT_EQ(cells(d, 3, 6, 1), "_");
        EXPECT_EQ(cells(d, 3, 7 + static_cast<int>(shown.size()), 1), "_");
        // print_number ends the line as print_text does.
        EXPECT_EQ(d.text.cursor_row(), 4);
        EXPECT_EQ(d.text.cursor_col(), 1);
    }
}

TEST(PrintNumber, ShorterNumberBlanksTheDigitsBeforeIt) {
    // A score printed over a wider one leaves no old digit behind.
    Screen d;
    d.text.move_text_cursor(3, 71);
    d.text.print_number(99999999, 8);
    d.text.move_text_cursor(3, 71);
    d.text.print_number(5, 8);
    EXPECT_EQ(cells(d, 3, 71, 8), "       5");
}

TEST(PrintValue, LeadingBlankOrMinusAndOneTrailingBlank) {
    const struct {
        double x;
        const char* shown;
    } cases[] = {{123, " 123 "}, {-5, "-5 "}, {0, " 0 "}, {1.5, " 1.5 "}, {10, " 10 "}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        Screen d;
        d.text.move_text_cursor(8, 25);
        d.text.print_text_inline("s");
        d.text.print_value(c.x);
        const std::string shown = std::string("s") + c.shown;
        EXPECT_EQ(cells(d, 8, 25, static_cast<int>(shown.size()) + 1), shown + "_");
        EXPECT_EQ(d.text.cursor_row(), 8);
        EXPECT_EQ(d.text.cursor_col(), 25 + static_cast<int>(shown.size()));
    }
}

// --- colours ---------------------------------------------------------------------------

TEST(TextColours, EightDigitalColoursAtFullIntensity) {
    // Index bit 0 blue, bit 1 red, bit 2 green; 8-15 show as 0-7.
    const std::uint32_t digital[8] = {0x000000, 0x0000FF, 0xFF0000, 0xFF00FF, 0x00FF00, 0x00FFFF, 0xFFFF00, 0xFFFFFF};
    for (int c = 0; c < 16; ++c) EXPECT_EQ(text_rgb(c), digital[c & 7]) << "colour " << c;
}

TEST(TextColours, ColoursAbove7ShowAsColourMinus8) {
    Screen d;
    const struct { int set, shown; } cases[] = {{14, 6}, {15, 7}, {8, 0}, {3, 3}, {7, 7}};
    for (const auto& c : cases) {
        d.text.set_text_color(c.set);
        d.text.move_text_cursor(1, 1);
        d.text.print_text_inline("A");
        EXPECT_EQ(d.text.text_cell(1, 1).color, c.shown) << "colour " << c.set;
    }
}

// --- composing the frame ----------------------------------------------------------------

TEST(ComposeFrame, GlyphIsDrawnInItsCellInTheDigitalColourOverTheGraphics) {
    // Every palette entry dimmed to one value: the graphics show it, the text
    // keeps its full-intensity colour.
    Screen d;
    d.gfx.fill_box({0, 0}, {639, 399}, 4);
    for (int i = 0; i < 16; ++i) d.gfx.set_palette(i, 0x123);
    const std::uint32_t graphics = grb_to_rgb(0x123);
    d.text.set_text_color(14);
    d.text.move_text_cursor(3, 7);
    d.text.print_text_inline("A");
    const std::uint8_t* glyph = half_width_glyph('A');
    ASSERT_NE(glyph, nullptr);
    const auto f = frame_of(d);
    int lit = 0;
    // The cell (3, 7) is pixels x 48-55, y 32-47; look one pixel around it too.
    for (int y = 31; y <= 48; ++y)
        for (int x = 47; x <= 56; ++x) {
            const bool in_cell = x >= 48 && x <= 55 && y >= 32 && y <= 47;
            const bool on = in_cell && (glyph[y - 32] & (0x80 >> (x - 48)));
            lit += on;
            ASSERT_EQ(f[y * W + x], on ? 0xFFFF00u : graphics) << x << "," << y;
        }
    EXPECT_GT(lit, 10);
}

TEST(ComposeFrame, FullWidthGlyphSpansItsTwoCells) {
    Screen d;
    d.text.move_text_cursor(1, 1);
    d.text.print_text_inline(sjis("あ"));
    const std::uint8_t* glyph = full_width_glyph(sjis_to_jis(0x82, 0xA0));
    ASSERT_NE(glyph, nullptr);
    const auto f = frame_of(d);
    int left = 0, right = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const bool on = glyph[y * 2 + x / 8] & (0x80 >> (x % 8));
            (x < 8 ? left : right) += on;
            ASSERT_EQ(f[y * W + x], on ? 0xFFFFFFu : 0u) << x << "," << y;
        }
    EXPECT_GT(left, 0);
    EXPECT_GT(right, 0);
}

TEST(ComposeFrame, RomanNumeralsHaveTheirOwnGlyphs) {
    // Ⅰ to Ⅹ are NEC's row 13 characters; each must draw, and differently.
    std::vector<std::vector<std::uint32_t>> seen;
    for (int k = 0; k < 10; ++k) {
        SCOPED_TRACE(k + 1);
        Screen d;
        d.text.move_text_cursor(1, 31);
        const char code[2] = {'\x87', static_cast<char>(0x54 + k)};
        d.text.print_text_inline(std::string_view(code, 2));
        EXPECT_EQ(text_layer_lines(d.text)[0].substr(30, 3), utf8_from_sjis(std::string_view(code, 2)));
        const auto f = frame_of(d);
        std::vector<std::uint32_t> cell;
        int lit = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 240; x < 256; ++x) {
                cell.push_back(f[y * W + x]);
                lit += f[y * W + x] != 0;
            }
        EXPECT_GT(lit, 8);
        for (const auto& other : seen) EXPECT_NE(cell, other);
        seen.push_back(cell);
    }
}

TEST(ComposeFrame, EmptyCellsAndOffPixelsLetTheGraphicsShow) {
    Screen d;
    d.gfx.fill_box({0, 0}, {639, 399}, 4);
    const auto blank = frame_of(d);
    for (std::uint32_t p : blank) ASSERT_EQ(p, 0x00FF00u);
    // A blank is a cell with no lit pixel; black text is drawn, not transparent.
    d.text.move_text_cursor(2, 1);
    d.text.print_text_inline(" ");
    EXPECT_EQ(frame_of(d), blank);
    d.text.set_text_color(0);
    d.text.print_text_inline("#");
    const auto f = frame_of(d);
    int black = 0;
    for (int y = 16; y < 32; ++y)
        for (int x = 8; x < 16; ++x) black += f[y * W + x] == 0;
    EXPECT_GT(black, 0);
}

TEST(ComposeFrame, TextLiesOverTheVisiblePage) {
    Screen d;
    d.gfx.select_pages(1, 0);
    d.gfx.fill_box({0, 0}, {639, 399}, 2);
    d.text.print_text_inline("x");
    const auto f = frame_of(d);
    EXPECT_EQ(f[399 * W + 639], 0u);  // page 0, not the active page 1
    EXPECT_EQ(text_layer_lines(d.text)[0].substr(0, 1), "x");
}

TEST(TextLayerLines, TwentyFiveLinesWithEachCharacterOnce) {
    Screen d;
    d.text.move_text_cursor(25, 1);
    d.text.print_text_inline(sjis("ＡＢ9"));
    d.text.move_text_cursor(1, 1);
    d.text.print_text_inline(sjis("あ"));
    d.text.move_text_cursor(1, 2);
    d.text.print_text_inline("b");  // overwrites the right half
    const auto lines = text_layer_lines(d.text);
    ASSERT_EQ(lines.size(), 25u);
    EXPECT_EQ(lines[24], "ＡＢ9" + std::string(75, ' '));
    EXPECT_EQ(lines[0], " b" + std::string(78, ' '));
    EXPECT_EQ(lines[12], std::string(80, ' '));
}

}  // namespace
}  // namespace kupra2
