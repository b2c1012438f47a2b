#include "front/best_players.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "core/key_waits.h"
#include "platform/sjis.h"
#include "scene/round_numerals.h"

namespace kupra2 {

namespace {

constexpr int date_cells = 10;
constexpr int name_cells = 2 * name_letters;  // full-width letters, two cells each

// A stored text as it may be shown in a field of `cells` text cells: whole
// characters only, cut before the first one that would not fit, and a byte
// that starts no character of the text layer's set shown as "?". A file
// edited by hand may hold anything; the field never spills into the next.
std::string fitted_text(std::string_view text, int cells) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<std::uint8_t>(text[i]);
        if (is_sjis_lead(b) && i + 1 < text.size() && is_sjis_trail(static_cast<std::uint8_t>(text[i + 1]))) {
            if (static_cast<int>(out.size()) + 2 > cells) break;
            out.append(text.substr(i, 2));
            i += 2;
            continue;
        }
        if (static_cast<int>(out.size()) + 1 > cells) break;
        const bool shown = (b >= 0x20 && b < 0x7F) || (b >= 0xA1 && b <= 0xDF);  // ASCII, half-width kana
        out += shown ? static_cast<char>(b) : '?';
        ++i;
    }
    return out;  // one byte per cell
}

// The score column holds seven cells. A wider score (only a file edited by
// hand holds one) shows as seven 9s, or "-999999" below: the column keeps
// the table's order readable, whereas the last seven digits of a big score
// could look smaller than the scores below it.
double shown_score(float score) { return std::clamp(static_cast<double>(score), -999999.0, 9999999.0); }

// The numeral of a round from 0 to the last; a round outside them shows a
// plain mark.
const std::string& shown_round(const GameState& s, float round) {
    static const std::string unknown = sjis("？");
    if (!(round > -0.5f && round < rounds_per_game + 0.5f)) return unknown;
    return round_numeral(s, round);
}

}  // namespace

void show_best_players(Game& g, int highlight) {
    static const std::string title_line = sjis("  ★★★ ＢＥＳＴ　ＰＬＡＹＥＲＳ ★★★");
    static const std::string heading_line = sjis("          date           name          score        round");
    Machine& m = g.machine;

    // The text layer only; the picture stays.
    m.clear_screen(Machine::Clear::text_only);
    // Erases the name underline of name entry (under its window); without
    // a window it falls near the top left corner on the sky.
    m.gfx.draw_line({31, 14}, {45.5, 14}, 9);
    // The title and the heading.
    m.text.set_text_color(6);
    m.text.move_text_cursor(4, 17);
    m.text.print_text(title_line);
    m.text.set_text_color(7);
    m.text.move_text_cursor(7, 10);
    m.text.print_text(heading_line);

    // The table's entries, entry k on row k + 8.
    for (int k = 1; k <= table_size; ++k) {
        const HighScoreEntry& e = g.s.high_scores[k - 1];
        const bool lit = k == highlight;
        const int place_color = lit ? 2 : 3;
        const int date_color = lit ? 2 : 7;
        const int name_color = lit ? 2 : 3;
        const int score_color = lit ? 2 : 6;
        const int round_color = lit ? 2 : 6;
        const int row = k + 8;

        m.text.move_text_cursor(row, 10);
        m.text.set_text_color(place_color);
        m.text.print_number(k, 2);
        m.text.move_text_cursor(row, 15);
        m.text.set_text_color(date_color);
        m.text.print_text(fitted_text(e.date, date_cells));
        m.text.move_text_cursor(row, 30);
        m.text.set_text_color(name_color);
        m.text.print_text(fitted_text(e.name, name_cells));
        m.text.move_text_cursor(row, 50);
        m.text.set_text_color(score_color);
        m.text.print_number(shown_score(e.score), 7);
        m.text.move_text_cursor(row, 63);
        m.text.set_text_color(round_color);
        m.text.print_text(shown_round(g.s, e.round));
    }

    // Keys typed before the table appeared are thrown away; any key after
    // them ends the wait.
    wait_for_key(g);
}

}  // namespace kupra2
