// Real game logs for the world table's tests, played by the sim tool with
// the recorder the window wears (--record): a lost round of 2900 points, a
// name typed, the table dismissed.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "../game_scripts.h"
#include "../sim_process.h"

namespace kupra2::world::testing {

struct PlayedGame {
    std::string log;    // the log the recorder kept
    std::string table;  // KUPRA_2.DAT as the game left it
    std::string out;    // the sim's standard output
};

inline std::string read_bytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Marker moves and Enter for each letter (0: "Ａ" ... 25: "Ｚ"), then Esc:
// the marker starts on "Ａ" and goes round 26 letters and the two arrows.
inline Script type_name(const std::vector<int>& letters) {
    Script s;
    int at = 0;
    for (int l : letters) {
        s = s + repeat("right", (l - at + 28) % 28) + Script{"enter"};
        at = l;
    }
    return s + Script{"esc"};
}

inline std::string name_utf8(const std::vector<int>& letters) {
    std::string out;
    for (int l : letters) out += std::string{'\xef', '\xbc', static_cast<char>('\xa1' + l)};  // U+FF21 + l
    return out;
}

// The keys of the placing game with this name.
inline Script placing_keys(const std::vector<int>& letters) {
    return lost_round() + past_the_key_wait + Script{"wait 300"} + type_name(letters) + Script{"wait 300", "enter"};
}

// Plays `keys` in a fresh game directory under `scratch` (with `table` as
// its KUPRA_2.DAT; none: the shipped one) and keeps the log.
inline PlayedGame play_game(const std::filesystem::path& scratch, const std::string& tag, const Script& keys,
                            const std::string& date = "2026-12-20", const std::string& table = {}) {
    const auto dir = scratch / tag;
    std::filesystem::create_directories(dir / "game");
    if (!table.empty()) std::ofstream(dir / "game" / "KUPRA_2.DAT", std::ios::binary) << table;
    {
        std::ofstream k(dir / "keys");
        for (const auto& line : keys) k << line << "\n";
    }
    SimProcess sim(KUPRA2_SIM,
                   {"play", "--dir", (dir / "game").string(), "--keys", (dir / "keys").string(), "--date", date,
                    "--record", (dir / "game.log").string()},
                   dir / "out", dir / "err");
    if (sim.wait(std::chrono::seconds(60)) != 0) throw std::runtime_error("the sim failed: " + sim.err());
    return {read_bytes(dir / "game.log"), read_bytes(dir / "game" / "KUPRA_2.DAT"), sim.out()};
}

}  // namespace kupra2::world::testing
