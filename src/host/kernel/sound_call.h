// A sound call of the game's as every host takes it: the tone, the beep or
// the tune turned into the sound generator's sounds, their length, and the
// line the headless host logs for it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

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

// A duration the game asks for, in seconds: none for a negative one (or
// not a number), at most an hour.
double sane_seconds(double seconds);

// play_tone(frequency, ticks): one beeper tone of that many timer ticks.
SoundCall tone_call(int frequency, double ticks);
// beep(): the machine's beep, a beeper tone of its own pitch and length.
SoundCall beep_call();
// play_music(text, notes): the tune's notes in the tune voice.
SoundCall music_call(std::string_view text, const std::vector<Note>& notes);

}  // namespace kupra2
