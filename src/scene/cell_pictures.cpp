#include "scene/cell_pictures.h"

#include <initializer_list>

#include "core/board_grid.h"

namespace kupra2 {

namespace {

struct Segment {
    Point a, b;
};

void draw_lines(Machine& m, std::initializer_list<Segment> lines, int c) {
    for (const Segment& s : lines) m.gfx.draw_line(s.a, s.b, c);
}

// The empty field under the board window, which also wipes an earlier
// picture; then the picture window for the drawing.
void start_picture(Machine& m) {
    m.gfx.set_window(board_window);
    m.gfx.fill_box({0, 0}, {field_size, field_size}, empty_cell);
    m.gfx.set_window(picture_window);
}

}  // namespace

// The pictures' segment tables keep three segments a row, as they were
// measured; the formatter leaves them so.
// clang-format off
void make_face_picture(Game& g, int c) {
    Machine& m = g.machine;
    CellPictures& pics = g.s.pictures;
    start_picture(m);
    // The blank pictures come from the block before anything is drawn.
    m.gfx.grab_block(picture_block_top_left, picture_block_bottom_right, pics.blank_cell);
    m.gfx.grab_block(picture_block_top_left, strip_block_bottom_right, pics.blank_strip);
    // The body, in the side's colour.
    draw_lines(m,
               {{{265, 122}, {297, 121}}, {{237, 138}, {266, 122}}, {{213, 166}, {238, 138}},
                {{205, 205}, {213, 166}}, {{205, 205}, {208, 250}}, {{208, 250}, {230, 288}},
                {{230, 288}, {278, 296}}, {{278, 297}, {331, 297}}, {{331, 298}, {377, 290}},
                {{377, 290}, {397, 251}}, {{397, 251}, {399, 200}}, {{387, 158}, {399, 200}},
                {{354, 130}, {387, 158}}, {{332, 122}, {354, 130}}, {{296, 121}, {332, 122}}},
               c);
    m.gfx.flood_fill({295, 211}, c, c);
    // The left eye, white in a black outline.
    draw_lines(m,
               {{{275, 177}, {284, 192}}, {{254, 172}, {275, 177}}, {{234, 178}, {254, 172}},
                {{226, 197}, {234, 178}}, {{226, 197}, {230, 217}}, {{230, 217}, {253, 227}},
                {{253, 227}, {276, 221}}, {{276, 221}, {287, 206}}, {{284, 191}, {287, 206}}},
               0);
    m.gfx.flood_fill({254, 189}, 7, 0);
    // The right eye.
    draw_lines(m,
               {{{330, 195}, {339, 178}}, {{339, 178}, {356, 173}}, {{356, 173}, {379, 178}},
                {{379, 178}, {389, 193}}, {{382, 213}, {389, 193}}, {{366, 223}, {382, 213}},
                {{341, 220}, {366, 223}}, {{332, 211}, {341, 220}}, {{330, 195}, {332, 211}}},
               0);
    m.gfx.flood_fill({358, 208}, 7, 0);
    // The left pupil, high in its eye.
    draw_lines(m,
               {{{249, 191}, {257, 195}}, {{249, 191}, {251, 183}}, {{251, 183}, {262, 183}},
                {{262, 183}, {264, 189}}, {{256, 195}, {264, 189}}},
               0);
    // The right pupil, low in its eye.
    draw_lines(m,
               {{{350, 211}, {359, 215}}, {{350, 204}, {350, 211}}, {{350, 204}, {357, 201}},
                {{357, 201}, {363, 206}}, {{362, 211}, {363, 206}}, {{356, 214}, {362, 211}}},
               0);
    // Solid pupils.
    m.gfx.flood_fill({256, 190}, 0, 0);
    m.gfx.flood_fill({356, 209}, 0, 0);
    // The mouth, a wide V.
    draw_lines(m, {{{259, 247}, {315, 285}}, {{315, 285}, {369, 246}}}, 4);
    // The face of a side is grabbed into that side's picture.
    if (c == player_piece) m.gfx.grab_block(picture_block_top_left, picture_block_bottom_right, pics.player_face);
    if (c == computer_piece) m.gfx.grab_block(picture_block_top_left, picture_block_bottom_right, pics.computer_face);
}

void make_overflow_picture(Game& g) {
    Machine& m = g.machine;
    start_picture(m);
    // The frame; its sides close the bands below.
    draw_lines(m, {{{200, 133}, {200, 299}}, {{200, 299}, {400, 299}}, {{400, 127}, {400, 299}}}, 4);
    // The lower jagged line.
    draw_lines(m,
               {{{218, 258}, {238, 210}}, {{238, 210}, {254, 253}}, {{254, 253}, {265, 228}},
                {{265, 228}, {290, 195}}, {{290, 195}, {290, 237}}, {{290, 237}, {304, 266}},
                {{304, 266}, {313, 233}}, {{313, 233}, {325, 215}}, {{325, 215}, {328, 260}},
                {{328, 260}, {347, 222}}, {{347, 222}, {355, 197}}, {{355, 197}, {357, 236}},
                {{357, 236}, {359, 265}}, {{359, 266}, {377, 223}}, {{378, 223}, {379, 266}},
                {{379, 266}, {400, 206}}, {{200, 209}, {216, 258}}, {{215, 256}, {219, 257}}},
               4);
    // The bottom band, yellow.
    m.gfx.flood_fill({287, 280}, 6, 4);
    // The middle jagged line.
    draw_lines(m,
               {{{200, 191}, {230, 156}}, {{230, 156}, {230, 194}}, {{231, 194}, {254, 156}},
                {{254, 156}, {257, 195}}, {{257, 195}, {284, 149}}, {{281, 177}, {284, 149}},
                {{281, 177}, {292, 191}}, {{292, 191}, {321, 155}}, {{321, 155}, {326, 182}},
                {{325, 183}, {339, 201}}, {{339, 201}, {360, 148}}, {{359, 148}, {366, 202}},
                {{366, 202}, {383, 153}}},
               4);
    // The upper jagged line and the end of the middle one, in this order.
    draw_lines(m,
               {{{200, 133}, {217, 111}}, {{217, 111}, {229, 133}}, {{229, 133}, {237, 142}},
                {{238, 142}, {239, 118}}, {{239, 118}, {246, 106}}, {{246, 106}, {255, 141}},
                {{255, 141}, {271, 114}}, {{271, 114}, {274, 136}}, {{274, 136}, {294, 110}},
                {{294, 110}, {299, 141}}, {{299, 141}, {318, 109}}, {{318, 109}, {331, 149}},
                {{331, 149}, {342, 131}}, {{342, 131}, {350, 109}}, {{383, 153}, {399, 192}},
                {{349, 110}, {370, 150}}, {{370, 150}, {381, 112}}, {{381, 112}, {399, 133}}},
               4);
    // The middle band (colour 10) has a seed on each side of x = 290; the
    // top band is green.
    m.gfx.flood_fill({255, 215}, 10, 4);
    m.gfx.flood_fill({311, 209}, 10, 4);
    m.gfx.flood_fill({297, 163}, 4, 4);
    m.gfx.grab_block(picture_block_top_left, picture_block_bottom_right, g.s.pictures.overflow);
}
// clang-format on

}  // namespace kupra2
