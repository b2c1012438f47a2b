// Tones, tunes and the beep: timings, tuning and the music-string parser.
#pragma once

#include <string_view>
#include <vector>

namespace kupra2 {

// One timer tick, the unit of play_tone's duration: the classic BASIC
// timer tick of 1/18.2 second.
inline constexpr double seconds_per_tick = 1.0 / 18.2;

// The standard beep: the machine's fixed beeper pitch for one tick.
inline constexpr int beep_frequency = 2000;
inline constexpr double beep_ticks = 1.0;

// One note of a tune; a frequency of 0 is a rest.
struct Note {
    double frequency = 0;
    double seconds = 0;
};

// Equal temperament with A of octave 4 at 440 Hz; octave n runs from C to B,
// so C of octave 4 is middle C (about 261.6 Hz). semitone 0 = C ... 11 = B.
double note_frequency(int octave, int semitone);

// Parses a music string. T n sets the tempo (quarter notes a minute, 32 to
// 255), O n the octave (1 to 8), L n the default length (1 = whole note,
// 4 = quarter), < and > step the octave; the note letters C D E F G A B, in
// either case, may be followed by #, + or - and by a length and dots; R or P
// is a rest. Blanks and anything else the game's tunes never use are
// skipped. Starts at T120, O4, L4.
std::vector<Note> parse_music(std::string_view music);

}  // namespace kupra2
