// The random source: single-precision values uniform in [0, 1) from a
// generator that starts from the same state on every run.
#pragma once

#include <cstdint>

namespace kupra2 {

class Random {
public:
    // A 32-bit linear congruential generator; each value is its top 24
    // bits, which a float holds exactly.
    float next() {
        state_ = state_ * 1664525u + 1013904223u;
        return static_cast<float>(state_ >> 8) * (1.0f / 16777216.0f);
    }
    std::uint32_t state() const { return state_; }
    // A replay starts the generator where the recorded game found it.
    void set_state(std::uint32_t state) { state_ = state; }

private:
    std::uint32_t state_ = 0x4B555052u;  // fixed start: every run repeats the sequence
};

}  // namespace kupra2
