#include "platform/sound.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace kupra2 {

double note_frequency(int octave, int semitone) {
    const int from_a4 = (octave - 4) * 12 + (semitone - 9);
    return 440.0 * std::pow(2.0, from_a4 / 12.0);
}

namespace {

struct Reader {
    std::string_view s;
    std::size_t i = 0;
    bool done() const { return i >= s.size(); }
    char peek() const { return done() ? '\0' : s[i]; }
    // A decimal number at the cursor, or `fallback` when there is none.
    int number(int fallback) {
        if (done() || !std::isdigit(static_cast<unsigned char>(s[i]))) return fallback;
        long v = 0;
        while (!done() && std::isdigit(static_cast<unsigned char>(s[i]))) {
            v = std::min(v * 10 + (s[i] - '0'), 100000L);
            ++i;
        }
        return static_cast<int>(v);
    }
};

}  // namespace

std::vector<Note> parse_music(std::string_view music) {
    static constexpr int semitones[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
    std::vector<Note> notes;
    int tempo = 120, octave = 4, length = 4;
    Reader r{music};
    while (!r.done()) {
        const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(r.s[r.i++])));
        switch (c) {
            case 'T': tempo = std::clamp(r.number(tempo), 32, 255); break;
            case 'O': octave = std::clamp(r.number(octave), 1, 8); break;
            case 'L': length = std::clamp(r.number(length), 1, 64); break;
            case '<': octave = std::max(1, octave - 1); break;
            case '>': octave = std::min(8, octave + 1); break;
            case 'A':
            case 'B':
            case 'C':
            case 'D':
            case 'E':
            case 'F':
            case 'G':
            case 'R':
            case 'P': {
                int semitone = 0;
                const bool rest = c == 'R' || c == 'P';
                if (!rest) {
                    semitone = semitones[c - 'A'];
                    if (r.peek() == '#' || r.peek() == '+') {
                        ++semitone;
                        ++r.i;
                    } else if (r.peek() == '-') {
                        --semitone;
                        ++r.i;
                    }
                }
                const int len = std::clamp(r.number(length), 1, 64);
                double seconds = 60.0 / tempo * 4.0 / len;
                double extra = seconds;
                while (r.peek() == '.') {
                    extra /= 2;
                    seconds += extra;
                    ++r.i;
                }
                // A note pushed past B or below C moves to the next octave.
                int oct = octave;
                if (semitone > 11) {
                    semitone -= 12;
                    ++oct;
                }
                if (semitone < 0) {
                    semitone += 12;
                    --oct;
                }
                notes.push_back({rest ? 0.0 : note_frequency(oct, semitone), seconds});
                break;
            }
            default: break;  // blanks and commands the game's tunes never use
        }
    }
    return notes;
}

}  // namespace kupra2
