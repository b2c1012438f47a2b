// A sound call of the game's as every host takes it: the tone, the beep or
// the tune turned into the sound generator's sounds, their length, and the
// line the headless host logs for it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/pacing.h"
#include "host/synth.h"
#include "platform/sound.h"

namespace kupra2 {

struct SoundCall {
    // "tone FREQ TICKS", "music TEXT" or "beep": the headless host's log
    // line, and what the browser's figures name the sound by.
    std::string what;
    std::vector<Sound> sounds;
    // The sounds' length in all: what the call takes, with or without a
    // sound device.
    double seconds = 0;
};

// The log lines of tones, each tone length written out once and each line
// made once: the game plays a few tones over and over (a siren hundreds of
// times), and the shortest decimal form takes a round trip through the C
// library. A host keeps one.
class ToneLines {
public:
    // "tone FREQ TICKS".
    std::string line(int frequency, double ticks);

private:
    const std::string& ticks_text(double ticks);

    static constexpr std::size_t max_texts = 16;
    std::vector<std::pair<std::uint64_t, std::string>> texts_;  // by the length's bits
    // The lines met last, in a table by frequency and the length's bits.
    struct Line {
        bool known = false;
        int frequency = 0;
        std::uint64_t bits = 0;
        std::string text;
    };
    static constexpr int line_slot_bits = 6;
    std::array<Line, std::size_t{1} << line_slot_bits> lines_;
};

inline constexpr std::string_view beep_line = "beep";
// "music TEXT".
std::string music_line(std::string_view text);

// play_tone(frequency, ticks): one beeper tone of that many timer ticks.
SoundCall tone_call(int frequency, double ticks, ToneLines& lines);
// beep(): the machine's beep, a beeper tone of its own pitch and length.
SoundCall beep_call();
// play_music(text, notes): the tune's notes in the tune voice.
SoundCall music_call(std::string_view text, const std::vector<Note>& notes);

}  // namespace kupra2
