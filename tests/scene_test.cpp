// The cell pictures, the playing screen and the round numerals, checked
// pixel by pixel against the layout the rules depend on.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "core/board_grid.h"
#include "core/game_state.h"
#include "headless_game.h"
#include "host/headless/headless_host.h"
#include "platform/platform.h"
#include "platform/sjis.h"
#include "scene/cell_pictures.h"
#include "scene/playing_screen.h"
#include "scene/round_numerals.h"

namespace kupra2 {
namespace {

class SceneTest : public ::testing::Test, public HeadlessGame {
protected:
    // The pictures, drawn on hidden page 1 as start-up does.
    void make_pictures() {
        pf.gfx.select_pages(1, 0);
        make_face_picture(g, 14);
        make_face_picture(g, 15);
        make_overflow_picture(g);
    }

    // Start-up's pictures and playing screen, left under the play window.
    void make_playing_screen() {
        make_pictures();
        g.s.round_word = sjis("γομηδ  ");
        set_round_numerals(g);
        pf.clear_screen();
        pf.gfx.select_pages(1, 1);
        pf.gfx.set_window(board_window);
        draw_playing_screen(g);
    }

    void set_play_window() { pf.gfx.set_window(play_window); }

    int count(int colour) const {
        const std::uint8_t* p = pf.gfx.page_data(pf.gfx.active_page());
        return static_cast<int>(std::count(p, p + Display::width * Display::height, colour));
    }

    // Size of the 4-connected patch of `colour` around pixel (x, y).
    int patch(int x, int y, int colour) const {
        std::vector<char> seen(Display::width * Display::height, 0);
        std::vector<std::pair<int, int>> stack{{x, y}};
        int n = 0;
        while (!stack.empty()) {
            auto [px, py] = stack.back();
            stack.pop_back();
            if (pf.gfx.page_pixel(pf.gfx.active_page(), px, py) != colour || seen[py * Display::width + px]) continue;
            seen[py * Display::width + px] = 1;
            ++n;
            stack.insert(stack.end(), {{px + 1, py}, {px - 1, py}, {px, py + 1}, {px, py - 1}});
        }
        return n;
    }

    // The tile's colour at pixel (x, y), anchored to the page.
    static int tile_colour(int x, int y) {
        static const int rows[6] = {0x08, 0x14, 0xE3, 0xFC, 0x27, 0xDA};
        return (rows[y % 6] >> (7 - x % 8)) & 1 ? 12 : 0;
    }
};

TEST_F(SceneTest, PicturesAreGrabbedFromTheSixtyOneByFiftyFivePixelBlock) {
    make_pictures();
    const CellPictures& p = g.s.pictures;
    for (const Block* b : {&p.blank_cell, &p.player_face, &p.computer_face, &p.overflow}) {
        EXPECT_EQ(b->width, 61);
        EXPECT_EQ(b->height, 55);
    }
    EXPECT_EQ(p.blank_strip.width, 61);
    // 52 of 182 units: taller than a quarter-cell fall step of about 14 pixels.
    EXPECT_EQ(p.blank_strip.height, 16);
}

TEST_F(SceneTest, BlankPicturesHoldOnlyTheEmptyColourWhateverWasOnThePage) {
    pf.gfx.select_pages(1, 0);
    pf.gfx.fill_box({0, 0}, {639, 399}, 13);
    make_pictures();
    for (const Block* b : {&g.s.pictures.blank_cell, &g.s.pictures.blank_strip})
        EXPECT_TRUE(std::all_of(b->pixels.begin(), b->pixels.end(), [](std::uint8_t c) { return c == 2; }));
}

TEST_F(SceneTest, TheSecondFaceRunLeavesThePlayerFaceAlone) {
    pf.gfx.select_pages(1, 0);
    make_face_picture(g, 14);
    const Block player = g.s.pictures.player_face;
    make_face_picture(g, 15);
    EXPECT_EQ(g.s.pictures.player_face.pixels, player.pixels);
    EXPECT_NE(g.s.pictures.computer_face.pixels, player.pixels);
}

TEST_F(SceneTest, FaceHoldsItsBodyColourEyesPupilsAndMouthInsideTheBlock) {
    pf.gfx.select_pages(1, 0);
    make_face_picture(g, 14);
    // Nothing of the face leaks out of the block: every fill stayed inside
    // its closed outline.
    for (int y = 0; y < Display::height; ++y)
        for (int x = 0; x < Display::width; ++x) {
            const int c = pf.gfx.page_pixel(1, x, y);
            const bool inside = x >= 378 && x <= 438 && y >= 229 && y <= 283;
            if (!inside) {
                ASSERT_TRUE(c == 2 || c == 0) << x << "," << y << " = " << c;
            }
        }
    std::set<int> colours(g.s.pictures.player_face.pixels.begin(), g.s.pictures.player_face.pixels.end());
    EXPECT_EQ(colours, (std::set<int>{0, 2, 4, 7, 14}));
    // Two white eyes, each a patch of its own, the left one in the left half.
    const int eye_left = patch(pf.gfx.map_x(240), pf.gfx.map_y(200), 7);
    const int eye_right = patch(pf.gfx.map_x(375), pf.gfx.map_y(195), 7);
    EXPECT_GT(eye_left, 50);
    EXPECT_GT(eye_right, 50);
    EXPECT_EQ(count(7), eye_left + eye_right);
    // Solid black pupils.
    EXPECT_EQ(pf.gfx.pixel_at({256, 190}), 0);
    EXPECT_EQ(pf.gfx.pixel_at({356, 209}), 0);
    // The body is one patch around its seed and covers most of the block.
    EXPECT_GT(patch(pf.gfx.map_x(295), pf.gfx.map_y(211), 14), 1800);
}

TEST_F(SceneTest, OverflowBandsFillTheirRegionsExactly) {
    pf.gfx.select_pages(1, 0);
    make_overflow_picture(g);
    EXPECT_EQ(count(6), 1034);
    EXPECT_EQ(patch(pf.gfx.map_x(287), pf.gfx.map_y(280), 6), 1034);
    EXPECT_EQ(patch(pf.gfx.map_x(255), pf.gfx.map_y(215), 10), 369);
    EXPECT_EQ(patch(pf.gfx.map_x(311), pf.gfx.map_y(209), 10), 514);
    EXPECT_EQ(count(10), 369 + 514);
    // The frame's right side shows on the picture's last column.
    const Block& o = g.s.pictures.overflow;
    for (int y = 3; y < o.height; ++y) EXPECT_EQ(o.pixels[y * o.width + o.width - 1], 4) << y;
}

// Every cell of the field: a face put at the cell's corner under the play
// window reads its colour at the three points the rules sample, stays clear
// of the column lines, and the blank picture restores an empty cell.
TEST_F(SceneTest, FacesAreReadBackAtEverySamplePointOfEveryCell) {
    make_playing_screen();
    set_play_window();
    const std::set<int> column_lines = {128, 192, 256, 320, 383, 447, 511};
    for (int side = 0; side < 2; ++side) {
        const Block& face = side ? g.s.pictures.computer_face : g.s.pictures.player_face;
        const int colour = side ? 15 : 14;
        for (int i = 0; i < 6; ++i)
            for (int j = 0; j < 6; ++j) {
                pf.gfx.put_block({double(i), double(j)}, face);
                for (double dy : {0.5, 0.25, 0.1})
                    EXPECT_EQ(pf.gfx.pixel_at({i + 0.5, j + dy}), colour) << i << "," << j << " at " << dy;
                pf.gfx.put_block({double(i), double(j)}, g.s.pictures.blank_cell);
                for (double dy : {0.5, 0.25, 0.1}) EXPECT_EQ(pf.gfx.pixel_at({i + 0.5, j + dy}), 2);
            }
        for (int x : column_lines)
            for (int y = 57; y <= 399; ++y) ASSERT_EQ(pf.gfx.page_pixel(1, x, y), 6) << x << "," << y;
    }
}

TEST_F(SceneTest, PlayingScreenShowsTheFieldGaugesFramesAndLabelsWhereTheLayoutSays) {
    make_playing_screen();
    EXPECT_EQ(pf.gfx.active_page(), 1);
    EXPECT_EQ(pf.gfx.visible_page(), 1);
    EXPECT_EQ(g.s.round_no, 1);
    EXPECT_EQ(pf.text.text_color(), 7);
    auto px = [&](int x, int y) { return pf.gfx.page_pixel(1, x, y); };
    // The field: column lines at x 128 ... 511, fill 2 between them.
    const int lines[7] = {128, 192, 256, 320, 383, 447, 511};
    for (int x : lines) {
        EXPECT_EQ(px(x, 57), 6);
        EXPECT_EQ(px(x, 399), 6);
        EXPECT_EQ(px(x, 200), 6);
    }
    EXPECT_EQ(px(129, 58), 2);
    EXPECT_EQ(px(510, 398), 2);
    EXPECT_EQ(px(130, 57), 6);  // top edge of the frame
    EXPECT_EQ(px(127, 200), tile_colour(127, 200));
    EXPECT_EQ(px(300, 56), tile_colour(300, 56));
    // Gauges: frames at x 32-96 and 543-607 from y 114 to 399, eleven ticks.
    for (auto [left, right] : {std::pair{32, 96}, std::pair{543, 607}}) {
        EXPECT_EQ(px(left, 114), 6);
        EXPECT_EQ(px(right, 399), 6);
        EXPECT_EQ(px(left, 250), 6);
        EXPECT_EQ(px(right, 250), 6);
        EXPECT_EQ(px(left - 1, 250), tile_colour(left - 1, 250));
        int ticks = 0;
        for (int y = 115; y < 399; ++y) ticks += px((left + right) / 2, y) == 1;
        EXPECT_EQ(ticks, 9);  // between the frame's top and bottom edges
        // Between the ticks the interior keeps the background tile.
        EXPECT_EQ(px(left + 10, 130), tile_colour(left + 10, 130));
    }
    // Score frames (19,30)-(115,51) and (530,30)-(626,51).
    for (auto [x1, x2] : {std::pair{19, 115}, std::pair{530, 626}}) {
        EXPECT_EQ(px(x1, 30), 6);
        EXPECT_EQ(px(x2, 51), 6);
        EXPECT_EQ(px((x1 + x2) / 2, 30), 6);
        EXPECT_EQ(px(x1, 40), 6);
        EXPECT_EQ(px(x1 + 5, 40), tile_colour(x1 + 5, 40));
    }
    // Side labels: colour 3 on the left, 5 on the right, within their boxes
    // and reaching their edges.
    for (auto [colour, x1, x2] : {std::tuple{3, 32, 96}, std::tuple{5, 543, 607}}) {
        int minx = 999, maxx = -1, miny = 999, maxy = -1;
        for (int y = 0; y < 400; ++y)
            for (int x = 0; x < 640; ++x)
                if (px(x, y) == colour) {
                    minx = std::min(minx, x), maxx = std::max(maxx, x);
                    miny = std::min(miny, y), maxy = std::max(maxy, y);
                }
        EXPECT_EQ(minx, x1) << colour;
        EXPECT_EQ(maxx, x2) << colour;
        EXPECT_EQ(miny, 66) << colour;
        EXPECT_EQ(maxy, 105) << colour;
    }
    // The round title.
    EXPECT_EQ(text_layer_lines(pf.text)[0].find("γομηδ  Ⅰ"), 30u);
}

TEST_F(SceneTest, BackgroundTileCoversEverythingElseAnchoredToThePage) {
    make_playing_screen();
    int checked = 0;
    for (int y = 0; y < 400; y += 7)
        for (int x = 0; x < 640; x += 5) {
            const bool field = x >= 128 && x <= 511 && y >= 57;
            const bool gauge = (x >= 32 && x <= 96 && y >= 114) || (x >= 543 && x <= 607 && y >= 114);
            const bool label = (x >= 30 && x <= 98 && y >= 64 && y <= 107) ||
                               (x >= 541 && x <= 609 && y >= 64 && y <= 107);
            const bool frame = (y >= 30 && y <= 51) && ((x >= 19 && x <= 115) || (x >= 530 && x <= 626));
            if (field || gauge || label || frame) continue;
            ASSERT_EQ(pf.gfx.page_pixel(1, x, y), tile_colour(x, y)) << x << "," << y;
            ++checked;
        }
    EXPECT_GT(checked, 2000);
}

TEST_F(SceneTest, EmptyFieldSamplesAsEmptyAndTheRimStaysZero) {
    make_playing_screen();
    set_play_window();
    g.s.grid = BoardGrid{};
    sample_board(g);
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j) {
            const bool field = i >= 1 && i <= 6 && j >= 1 && j <= 6;
            EXPECT_EQ(g.s.grid.at(i, j), field ? 2 : 0) << i << "," << j;
        }
    EXPECT_EQ(pf.gfx.pixel_at({3, 3}), 2);
}

TEST_F(SceneTest, SampleBoardReadsPiecesAndOpenColumns) {
    make_playing_screen();
    set_play_window();
    pf.gfx.put_block({2, 5}, g.s.pictures.player_face);    // cell (3, 6)
    pf.gfx.put_block({2, 0}, g.s.pictures.computer_face);  // cell (3, 1)
    pf.gfx.put_block({5, 0}, g.s.pictures.overflow);       // cell (6, 1): neither side's colour
    sample_board(g);
    EXPECT_EQ(g.s.grid.at(3, 6), 14);
    EXPECT_EQ(g.s.grid.at(3, 1), 15);
    EXPECT_TRUE(is_filled(g.s.grid.at(6, 1)));
    EXPECT_FALSE(is_column_open(g.s, 2));
    EXPECT_FALSE(is_column_open(g.s, 5));
    EXPECT_TRUE(is_column_open(g.s, 0));
    // The rim: filled, never empty, never a piece.
    for (int j = 0; j < 8; ++j) {
        EXPECT_TRUE(is_filled(g.s.grid.at(0, j)));
        EXPECT_FALSE(is_empty(g.s.grid.at(7, j)));
    }
    EXPECT_TRUE(is_filled(g.s.grid.at(3, 7)));  // the floor under the bottom row
}

TEST_F(SceneTest, RoundNumeralsAndBlip) {
    set_round_numerals(g);
    EXPECT_EQ(utf8_from_sjis(g.s.round_numerals[0]), "‥");
    EXPECT_EQ(utf8_from_sjis(g.s.round_numerals[3]), "Ⅲ");
    EXPECT_EQ(utf8_from_sjis(g.s.round_numerals[10]), "Ⅹ");
    EXPECT_EQ(round_numeral(g.s, 10.2f), g.s.round_numerals[10]);
    EXPECT_EQ(round_numeral(g.s, 11), "");
    for (int i = 0; i < 500; ++i) play_blip(g);
    ASSERT_EQ(host.sound_log.size(), 1000u);
    std::set<int> firsts;
    for (std::size_t i = 0; i < host.sound_log.size(); i += 2) {
        int f1 = 0, f2 = 0;
        ASSERT_EQ(std::sscanf(host.sound_log[i].c_str(), "tone %d 1", &f1), 1);
        ASSERT_EQ(std::sscanf(host.sound_log[i + 1].c_str(), "tone %d 1", &f2), 1);
        EXPECT_GE(f1, 500);
        EXPECT_LT(f1, 1500);
        EXPECT_EQ(f2, f1 + 1000);
        firsts.insert(f1);
    }
    EXPECT_GT(firsts.size(), 300u);  // a fresh pitch every time
}

}  // namespace
}  // namespace kupra2
