#include "front/title_menu.h"

#include <array>
#include <string>
#include <vector>

#include "front/best_players.h"
#include "front/high_scores.h"
#include "platform/keys.h"
#include "platform/sjis.h"
#include "scene/playing_screen.h"
#include "scene/round_numerals.h"

namespace kupra2 {

namespace {

struct Stroke {
    int x1, y1, x2, y2;
};

// One logo letter: a closed outline of straight lines in colour 7 and the
// point its fill starts from.
struct Letter {
    std::vector<Stroke> outline;
    Point fill_point;
    int fill_colour;
};

constexpr int outline_colour = 7;

// KUPRA over WORLD, each line left to right. The letters are solid
// silhouettes: stems about 20 pixels wide, notches cut in from one side,
// slants for the rounded parts. The upper line stands in its cells between
// y 93 and 147: K 97-149, U 165-215, P 234-283, R 301-345, A 356-416.
const std::array<Letter, 10> logo = {{
    // K: a stem with two arms meeting at its middle.
    {{{97, 93, 97, 147},
      {97, 147, 117, 147},
      {117, 147, 117, 128},
      {117, 128, 136, 147},
      {136, 147, 149, 147},
      {149, 147, 128, 120},
      {128, 120, 149, 93},
      {149, 93, 136, 93},
      {136, 93, 117, 112},
      {117, 112, 117, 93},
      {117, 93, 97, 93}},
     {107, 120},
     6},
    // U: a block with a deep notch from the top and slanted lower corners.
    {{{165, 93, 165, 137},
      {165, 137, 175, 147},
      {175, 147, 205, 147},
      {205, 147, 215, 137},
      {215, 137, 215, 93},
      {215, 93, 197, 93},
      {197, 93, 197, 127},
      {197, 127, 183, 127},
      {183, 127, 183, 93},
      {183, 93, 165, 93}},
     {174, 120},
     3},
    // P: a stem under a bowl with slanted right corners.
    {{{234, 93, 234, 147},
      {234, 147, 254, 147},
      {254, 147, 254, 128},
      {254, 128, 272, 128},
      {272, 128, 283, 117},
      {283, 117, 283, 104},
      {283, 104, 272, 93},
      {272, 93, 234, 93}},
     {244, 120},
     2},
    // R: the P's bowl with a leg kicked out from under it.
    {{{301, 93, 301, 147},
      {301, 147, 321, 147},
      {321, 147, 321, 131},
      {321, 131, 331, 147},
      {331, 147, 345, 147},
      {345, 147, 335, 124},
      {335, 124, 345, 114},
      {345, 114, 345, 103},
      {345, 103, 335, 93},
      {335, 93, 301, 93}},
     {311, 120},
     5},
    // A: a flat-topped trapezoid with a notch under its crossbar.
    {{{356, 147, 376, 93},
      {376, 93, 396, 93},
      {396, 93, 416, 147},
      {416, 147, 400, 147},
      {400, 147, 395, 133},
      {395, 133, 377, 133},
      {377, 133, 372, 147},
      {372, 147, 356, 147}},
     {386, 112},
     4},
    // W
    {{{119, 156, 119, 206}, {119, 206, 146, 188}, {147, 188, 169, 205}, {169, 156, 169, 205}, {119, 156, 169, 156}},
     {145, 173},
     4},
    // O: a box outline (184,156)-(234,206).
    {{{184, 156, 234, 156}, {234, 156, 234, 206}, {234, 206, 184, 206}, {184, 206, 184, 156}}, {208, 179}, 5},
    // R
    {{{252, 156, 252, 206},
      {252, 156, 288, 156},
      {289, 156, 298, 172},
      {289, 182, 298, 172},
      {289, 182, 296, 205},
      {252, 205, 296, 205}},
     {270, 183},
     6},
    // L
    {{{319, 156, 319, 207},
      {319, 206, 369, 206},
      {366, 188, 366, 206},
      {339, 188, 366, 188},
      {339, 156, 339, 188},
      {319, 156, 339, 156}},
     {328, 188},
     2},
    // D
    {{{385, 156, 385, 206}, {385, 206, 421, 206}, {421, 206, 430, 178}, {418, 155, 430, 178}, {385, 155, 418, 155}},
     {404, 180},
     3},
}};

void draw_stroke(Machine& m, const Stroke& s, int colour) {
    m.gfx.draw_line({double(s.x1), double(s.y1)}, {double(s.x2), double(s.y2)}, colour);
}

// The numeral II right of WORLD: its outline, then its two bars filled.
void draw_numeral_two(Machine& m) {
    constexpr int colour = 6;
    for (const Stroke& s : {Stroke{451, 155, 504, 155}, Stroke{462, 156, 462, 205}, Stroke{450, 205, 503, 205},
                            Stroke{495, 155, 495, 204}, Stroke{474, 155, 474, 205}, Stroke{484, 155, 484, 205}})
        draw_stroke(m, s, colour);
    m.gfx.flood_fill({468, 179}, colour, colour);
    m.gfx.flood_fill({489, 180}, colour, colour);
}

// Where the title's texts stand: the credit in the top right corner, the
// menu's three items on rows 16 to 18.
constexpr TextPlace credit_place{1, 71};
constexpr int first_item_row = 16;
constexpr int item_col = 32;

// Without a wait of its own the menu loop would step the highlighted item's
// colour as fast as the host polls; a pass with no key rests this long, so
// the colours step at a visible rate while keys still act at once.
constexpr double menu_pass_seconds = 1.0 / 15;

const std::string& start_item() {
    static const std::string text = sjis("ξταγτ");
    return text;
}
const std::string& score_item() {
    static const std::string text = sjis("ξсσγε");
    return text;
}
const std::string& end_item() {
    static const std::string text = sjis("  εηδ  ");
    return text;
}

}  // namespace

void draw_title_screen(Game& g) {
    Machine& m = g.machine;
    m.clear_screen();
    // The title is the first screen: it sets the tile itself.
    g.s.background_tile = background_tile_pattern;
    m.gfx.init_display();
    // The sky, then the ground strip with its horizon band.
    m.gfx.fill_box({0, 0}, {639, 338}, 9);
    draw_ground_strip(g);
    // Every letter's outline, KUPRA then WORLD.
    for (const Letter& letter : logo)
        for (const Stroke& s : letter.outline) draw_stroke(m, s, outline_colour);
    // Fill them in the same order, a blip after each.
    for (const Letter& letter : logo) {
        m.gfx.flood_fill(letter.fill_point, letter.fill_colour, outline_colour);
        play_blip(g);
    }
    // A fanfare, then the numeral II beside WORLD.
    m.play_music("O3T255CEGO4CEGO5C");
    draw_numeral_two(m);
    // The credit, in the top right corner.
    m.text.set_text_color(6);
    m.text.write_at(credit_place.row, credit_place.col, "BY ZENTO!!");
    // The menu starts on its first item.
    g.s.menu_choice = 1;
}

namespace {

// What one pass of the menu loop came to.
enum class MenuPass { no_key, key, start, end };

// What a poll's key means to the menu.
enum class MenuKey { none, up, down, enter, other };

MenuKey menu_key(const std::string& k) {
    if (k.empty()) return MenuKey::none;
    if (k == keys::up) return MenuKey::up;
    if (k == keys::down) return MenuKey::down;
    if (k == keys::enter) return MenuKey::enter;
    return MenuKey::other;
}

// One pass of the menu loop: a poll, its key acted on, the three items
// drawn in their colours. The key's text is let go at once, so that the
// drawing holds nothing that would have to be destroyed if it threw.
MenuPass title_menu_pass(Game& g) {
    Machine& m = g.machine;
    GameState& s = g.s;
    const MenuKey k = menu_key(m.poll_key());
    // Up from the first item goes to the last, down from the last to the
    // first.
    if (k == MenuKey::up) {
        s.menu_choice = s.menu_choice - 1;
        if (as_int(s.menu_choice) == 0) s.menu_choice = 3;
    } else if (k == MenuKey::down) {
        s.menu_choice = s.menu_choice + 1;
        if (as_int(s.menu_choice) == 4) s.menu_choice = 1;
    } else if (k == MenuKey::enter) {
        // Enter takes the item.
        switch (as_int(s.menu_choice)) {
            case 1: return MenuPass::start;
            case 2:
                // The table over the sky, read afresh from the file.
                m.gfx.fill_box({0, 0}, {650, 300}, 9);
                set_round_numerals(g);
                load_high_scores(g);
                show_best_players(g, no_highlight);
                draw_title_screen(g);
                return MenuPass::key;
            case 3: return MenuPass::end;
        }
    }
    // The highlighted item steps through the eight text colours, the
    // others stand in white.
    float* colours[3] = {&s.start_item_color, &s.score_item_color, &s.end_item_color};
    for (int item = 1; item <= 3; ++item) {
        float& c = *colours[item - 1];
        c = item == as_int(s.menu_choice) ? float((as_int(c) + 1) % 8) : 7.0f;
    }
    // The three items, one under the other, in their colours.
    m.text.set_text_color(as_int(s.start_item_color));
    m.text.write_at(first_item_row, item_col, start_item());
    m.text.set_text_color(as_int(s.score_item_color));
    m.text.write_at(first_item_row + 1, item_col, score_item());
    m.text.set_text_color(as_int(s.end_item_color));
    m.text.write_at(first_item_row + 2, item_col, end_item());
    return k == MenuKey::none ? MenuPass::no_key : MenuPass::key;
}

}  // namespace

TitleChoice run_title_menu(Game& g) {
    draw_title_screen(g);
    // The rest after a pass holds nothing that would have to be destroyed
    // if it ended the run: the browser's build resumes it through one
    // frame fewer.
    for (;;) {
        switch (title_menu_pass(g)) {
            case MenuPass::start: return TitleChoice::start;
            case MenuPass::end: return TitleChoice::end;
            case MenuPass::no_key: g.machine.pace(menu_pass_seconds); break;
            case MenuPass::key: break;
        }
    }
}

}  // namespace kupra2
