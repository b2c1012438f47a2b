// kupra2-sim: the game on the headless host, driven by a key script, for
// tests and for looking at the game without a window.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "game/driver.h"
#include "game/game_state.h"
#include "platform/headless_host.h"
#include "platform/number_format.h"
#include "platform/platform.h"
#include "platform/png_writer.h"
#include "platform/sjis.h"

namespace {

using namespace kupra2;

const char* usage =
    "usage: kupra2-sim play [options]\n"
    "\n"
    "Runs the game from its first step on the headless host: no window, no\n"
    "waits, keys from a script, every sound recorded.\n"
    "\n"
    "  --dir DIR         the game's current directory (its KUPRA_2.DAT)\n"
    "  --keys FILE       key script, one item a line: enter, esc, left, right,\n"
    "                    up, down, quit, char X, wait N (N polls with no key),\n"
    "                    # comments; when it is used up the run stops\n"
    "  --date YYYY-MM-DD today's date (default: the host clock)\n"
    "  --games N         stop when a game would start for the (N+1)-th time\n"
    "  --max-polls N     stop after N key polls\n"
    "  --png FILE        the screen at the end as a 640x400 PNG\n"
    "  --text FILE       the text layer at the end, 25 lines of UTF-8\n"
    "  --sound FILE      every sound in order: tone FREQ TICKS, music TEXT, beep\n"
    "  --state FILE      the game state at the end, one `name value` a line\n"
    "\n"
    "The last line on standard output says how the run ended: end: credits,\n"
    "end: script, end: games, end: polls or end: file error: ...\n";

[[noreturn]] void die(const std::string& message) {
    std::cerr << "kupra2-sim: " << message << "\n";
    std::exit(2);
}

bool write_lines(const std::string& path, const std::vector<std::string>& lines) {
    std::ofstream out(path, std::ios::binary);
    for (const auto& l : lines) out << l << '\n';
    out.close();
    return static_cast<bool>(out);
}

std::string num(float v) { return shortest_decimal(v); }

std::vector<std::string> state_lines(const GameState& s) {
    std::vector<std::string> out;
    auto add = [&](const char* name, const std::string& value) { out.push_back(std::string(name) + " " + value); };
    add("turn_side", num(s.turn_side));
    add("selector_pos", num(s.selector_pos));
    add("selector_prev", num(s.selector_prev));
    add("player_lines", num(s.player_lines));
    add("computer_lines", num(s.computer_lines));
    add("player_score", num(s.player_score));
    add("computer_score", num(s.computer_score));
    add("round_no", num(s.round_no));
    add("piece_color", num(s.piece_color));
    add("round_word", utf8_from_sjis(s.round_word));
    std::string numerals;
    for (std::size_t i = 0; i < s.round_numerals.size(); ++i)
        numerals += (i ? " " : "") + (s.round_numerals[i].empty() ? std::string("-") : utf8_from_sjis(s.round_numerals[i]));
    add("round_numerals", numerals);
    add("ai_column", num(s.ai_column));
    add("player_turn_lines", num(s.player_turn_lines));
    add("computer_turn_lines", num(s.computer_turn_lines));
    add("menu_choice", num(s.menu_choice));
    add("start_item_color", num(s.start_item_color));
    add("score_item_color", num(s.score_item_color));
    add("end_item_color", num(s.end_item_color));
    add("letter_pos", num(s.letter_pos));
    add("name_col", num(s.name_col));
    for (int j = 0; j < 8; ++j) {
        std::string row = "grid " + std::to_string(j);
        for (int i = 0; i < 8; ++i) row += " " + std::to_string(s.grid.at(i, j));
        out.push_back(row);
    }
    return out;
}

long parse_count(const std::string& flag, const std::string& value) {
    char* end = nullptr;
    const long n = std::strtol(value.c_str(), &end, 10);
    if (value.empty() || *end != '\0' || n < 0) die(flag + " wants a whole number, not " + value);
    return n;
}

bool valid_date(const std::string& d) {
    if (d.size() != 10 || d[4] != '-' || d[7] != '-') return false;
    for (int i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (d[i] < '0' || d[i] > '9') return false;
    return true;
}

int play(const std::vector<std::string>& args) {
    std::string dir = ".", keys_file, date, png, text, sound, state;
    long games = 0, max_polls = 0;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= args.size()) die(a + " wants a value");
            return args[++i];
        };
        if (a == "--dir") dir = value();
        else if (a == "--keys") keys_file = value();
        else if (a == "--date") date = value();
        else if (a == "--games") games = parse_count(a, value());
        else if (a == "--max-polls") max_polls = parse_count(a, value());
        else if (a == "--png") png = value();
        else if (a == "--text") text = value();
        else if (a == "--sound") sound = value();
        else if (a == "--state") state = value();
        else if (a == "--help" || a == "-h") {
            std::cout << usage;
            return 0;
        } else
            die("unknown option " + a + "\n" + usage);
    }
    if (!date.empty() && !valid_date(date)) die("--date wants YYYY-MM-DD, not " + date);

    std::vector<ScriptItem> script;
    if (!keys_file.empty()) {
        std::ifstream in(keys_file);
        if (!in) die("cannot read the key script " + keys_file);
        try {
            script = parse_key_script(in);
        } catch (const std::exception& e) {
            die(keys_file + ": " + e.what());
        }
    }
    HeadlessHost host(std::move(script));
    host.stop_at_script_end = true;
    host.max_polls = max_polls;
    host.date = date;
    Platform pf(host, dir);
    Game game(pf);
    RunOptions options;
    options.max_games = games;
    const RunEnd end = run_program(game, options);

    bool ok = true;
    std::string error;
    if (!png.empty() && !write_screen_png(pf, png, error)) {
        std::cerr << "kupra2-sim: " << error << "\n";
        ok = false;
    }
    if (!text.empty() && !write_lines(text, text_layer_lines(pf))) {
        std::cerr << "kupra2-sim: cannot write " << text << "\n";
        ok = false;
    }
    if (!sound.empty() && !write_lines(sound, host.sound_log)) {
        std::cerr << "kupra2-sim: cannot write " << sound << "\n";
        ok = false;
    }
    if (!state.empty() && !write_lines(state, state_lines(game.s))) {
        std::cerr << "kupra2-sim: cannot write " << state << "\n";
        ok = false;
    }

    switch (end.kind) {
        case RunEnd::credits: std::cout << "end: credits\n"; break;
        case RunEnd::games: std::cout << "end: games\n"; break;
        case RunEnd::stopped: std::cout << "end: " << end.detail << "\n"; break;
        case RunEnd::file_error: std::cout << "end: file error: " << end.detail << "\n"; break;
    }
    if (!ok) return 2;
    return end.kind == RunEnd::file_error ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        std::cout << usage;
        return args.empty() ? 2 : 0;
    }
    const std::string command = args[0];
    args.erase(args.begin());
    if (command == "play") return play(args);
    die("unknown command " + command + "\n" + usage);
}
