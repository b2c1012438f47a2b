#include "front/name_entry.h"

#include "core/key_waits.h"
#include "core/windows.h"

#include "platform/keys.h"
#include "platform/sjis.h"

namespace kupra2 {

namespace {

// The name is typed on row 14 from column 32, a full-width letter (two
// columns) at a time, until it has all its letters.
constexpr int name_first_col = 32;
constexpr int name_end_col = name_first_col + 2 * name_letters;

}  // namespace

void enter_name(Game& g, int k) {
    static const std::string letter_row = sjis("           ＡＢＣＤＥＦＧＨＩＪＫＬＭＮＯＰＱＲＳＴＵＶＷＸＹＺ←→    ");
    // The letter table: "Ａ" to "Ｚ", index 0 to 25.
    static const std::array<std::string, 26> letters = [] {
        std::array<std::string, 26> t;
        const std::string all = sjis("ＡＢＣＤＥＦＧＨＩＪＫＬＭＮＯＰＱＲＳＴＵＶＷＸＹＺ");
        for (int i = 0; i < 26; ++i) t[i] = all.substr(2 * i, 2);
        return t;
    }();
    static const std::string blanks = "  ";
    static const std::string space_cell = "  ";
    static const std::string item_marker = sjis("△");
    static const std::string name_marker = sjis("▲");
    Machine& m = g.machine;
    GameState& s = g.s;
    std::string& name = s.high_scores.at(k - 1).name;

    // --- start ------------------------------------------------------------
    name.clear();
    m.text.set_text_color(7);
    m.gfx.set_window(text_cell_window);
    m.gfx.draw_line({31, 14}, {45.5, 14}, 7);  // the underline of the name field
    m.text.write_at(18, 1, letter_row);
    s.letter_pos = -2;
    s.name_col = name_first_col;
    // Keys typed during the game must not reach the name.
    discard_typed_keys(g);

    // --- entry loop ---------------------------------------------------------
    for (;;) {
        const std::string key = m.poll_key();
        if (key == keys::escape) return;
        if (key == keys::left) {
            m.play_tone(2000, 0.3);
            s.letter_pos -= 2;
        }
        if (key == keys::right) {
            m.play_tone(2000, 0.3);
            s.letter_pos += 2;
        }
        if (key == keys::enter) {
            for (int f = 100; f <= 500; f += 20) m.play_tone(f, 0.1);  // the confirm sweep
            const int item = as_int(s.letter_pos);
            if (item == 50) {  // "←": the last cell goes
                if (!name.empty()) {
                    s.name_col -= 2;
                    m.text.write_at(14, as_int(s.name_col), blanks);
                    name.erase(name.size() - 2);
                }
            } else if (item == 52) {  // "→": a space cell, left empty on screen
                name += space_cell;
                s.name_col += 2;
            } else {
                const std::string& letter = letters.at((item + 2) / 2);
                m.text.write_at(14, as_int(s.name_col), letter);
                name += letter;
                s.name_col += 2;
            }
        }

        // Refresh.
        if (as_int(s.name_col) == name_end_col) return;  // all its letters
        if (as_int(s.letter_pos) == -4) {                // left from "Ａ"
            m.text.write_at(19, 12, blanks);
            s.letter_pos = 52;
        }
        if (as_int(s.letter_pos) == 54) {  // right from "→"
            m.text.write_at(19, 66, blanks);
            s.letter_pos = -2;
        }
        const int pos = as_int(s.letter_pos);
        const int col = as_int(s.name_col);
        m.text.set_text_color(6);
        m.text.write_at(19, pos + 12, blanks);
        m.text.write_at(19, pos + 16, blanks);
        m.text.write_at(19, pos + 14, item_marker);
        m.text.write_at(15, col - 2, blanks);
        m.text.write_at(15, col + 2, blanks);
        m.text.write_at(15, col, name_marker);
    }
}

}  // namespace kupra2
