// Behind Display::pixel_at: where the world window remembers the pixels
// that points it was asked about land on. The rules read the same few dozen
// points back all the time, so a repeated point costs a hash, two compares
// and the read, with no floating point at all.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kupra2::detail {

class MappedPoints {
public:
    // A direct-mapped table keyed by the coordinates' exact bits, holding
    // the page offset (-1 off the page). An empty slot holds NaN for both
    // keys with -1, which is exactly where NaN maps, so it needs no flag.
    struct alignas(32) Slot {
        std::uint64_t x_bits;
        std::uint64_t y_bits;
        std::ptrdiff_t offset;
    };

    MappedPoints() { forget(); }

    static std::uint64_t bits(double v) {
        std::uint64_t b;
        std::memcpy(&b, &v, sizeof b);
        return b;
    }
    static double value(std::uint64_t b) {
        double v;
        std::memcpy(&v, &b, sizeof v);
        return v;
    }

    Slot& slot(std::uint64_t xb, std::uint64_t yb) const { return table_[index(xb, yb)]; }
    // The remembered offset of the point, or nullptr when it is not there.
    const std::ptrdiff_t* find(std::uint64_t xb, std::uint64_t yb) const {
        const Slot& m = slot(xb, yb);
        return m.x_bits == xb && m.y_bits == yb ? &m.offset : nullptr;
    }
    void forget() { table_.fill(Slot{empty_key, empty_key, -1}); }

private:
    static constexpr int slots = 512;
    static constexpr std::uint64_t empty_key = 0x7ff8000000000000;  // the quiet NaN
    static std::size_t index(std::uint64_t xb, std::uint64_t yb) {
        return static_cast<std::size_t>((xb * 0x9e3779b97f4a7c15u + yb * 0xc2b2ae3d27d4eb4fu) >> 55);
    }

    mutable std::array<Slot, slots> table_;
};

}  // namespace kupra2::detail
