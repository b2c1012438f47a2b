// Behind Display and TextLayer telling a host which rows changed: a count
// of changes, the count at which each band of rows of each page was last
// written, and the count at which everything shown last changed at once (a
// palette, the page shown, a scroll). A band is a few rows, so that a tall
// line costs few stores; a host composes a band whole. A host remembers the count of its last present
// and asks which rows were written after it; reading never changes
// anything, so any number of readers can ask.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

namespace kupra2::detail {

template <int Rows, int Pages = 1, int Band = 1>
class RowChanges {
    static_assert(Rows % Band == 0);

public:
    RowChanges() = default;
    RowChanges(const RowChanges&) = default;
    // Taking another's contents is a change of everything, counted on from
    // the larger of the two counts, so that a host that remembered either
    // never takes the new contents for the ones it showed.
    RowChanges& operator=(const RowChanges& other) {
        if (this != &other) {
            written_ = other.written_;
            count_ = std::max(count_, other.count_) + 1;
            whole_ = count_;
        }
        return *this;
    }

    std::uint64_t count() const { return count_; }

    // Rows first..last of a page were written (clipped to the page; nothing
    // when first > last).
    void rows(int page, int first, int last) {
        const std::uint64_t now = ++count_;  // a local: the stores cannot change it
        first = std::max(first, 0);
        last = std::min(last, Rows - 1);
        std::uint64_t* band = written_[page].data();
        for (int b = first / Band; b <= last / Band && first <= last; ++b) band[b] = now;
    }
    void row(int page, int y) { rows(page, y, y); }
    // Everything shown changed.
    void everything() { whole_ = ++count_; }
    // A change that shows in no row by itself (a page selected for drawing).
    void other() { ++count_; }

    // Whether the band of rows of the page may have changed after the count
    // `since`.
    bool band_changed_since(int page, int band, std::uint64_t since) const {
        return whole_ > since || written_[page][band] > since;
    }
    static constexpr int bands = Rows / Band;
    static constexpr int band_rows = Band;
    bool everything_since(std::uint64_t since) const { return whole_ > since; }

private:
    // A new display or layer counts as one change of everything, so that a
    // host that has presented nothing yet (count 0) composes it whole.
    std::uint64_t count_ = 1;
    std::uint64_t whole_ = 1;
    std::array<std::array<std::uint64_t, Rows / Band>, Pages> written_{};
};

}  // namespace kupra2::detail
