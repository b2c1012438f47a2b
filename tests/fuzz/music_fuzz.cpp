// The music-string parser on any bytes: every note has a finite, positive
// length and a finite frequency that is 0 (a rest) or within the octaves a
// tune can reach; no more notes than letters.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/sound.h"

using namespace kupra2;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view music(reinterpret_cast<const char*>(data), size);
    const std::vector<Note> notes = parse_music(music);
    if (notes.size() > size) std::abort();
    // O1 to O8, and a sharp or flat may step one octave further.
    const double lowest = note_frequency(0, 11), highest = note_frequency(9, 0);
    for (const Note& n : notes) {
        if (!std::isfinite(n.seconds) || !(n.seconds > 0)) std::abort();
        // The slowest tempo, a whole note, and dots adding up to at most the
        // note again.
        if (n.seconds > 2 * 60.0 / 32 * 4) std::abort();
        if (!std::isfinite(n.frequency)) std::abort();
        if (n.frequency != 0 && !(n.frequency >= lowest * 0.999 && n.frequency <= highest * 1.001)) std::abort();
    }
    return 0;
}
