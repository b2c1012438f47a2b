#include "host/kernel/host_kernel.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "host/host_text.h"
#include "platform/clock.h"
#include "platform/display.h"
#include "platform/keys.h"

namespace kupra2 {

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr std::size_t frame_pixels = static_cast<std::size_t>(Display::width) * Display::height;

}  // namespace

void HostKernel::FramePixels::Free::operator()(std::uint32_t* p) const { std::free(p); }

namespace {

// Two pixels at a time: where the browser's build compares them one by one
// the compare takes twice as long.
std::uint64_t pixel_pair(const std::uint32_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

}  // namespace

ChangedArea update_changed_area(const std::uint32_t* frame, std::uint32_t* shown, const PictureRows& rows) {
    PictureArea area;
    area.add_whole_rows(rows);
    return update_changed_area(frame, shown, area);
}

ChangedArea update_changed_area(const std::uint32_t* frame, std::uint32_t* shown, const PictureArea& columns) {
    // A row is compared from each end up to its first difference, and only
    // what lies between is copied: a key's effect in the title menu is a
    // word or two of a row. Pixel by pixel rather than with memcmp and
    // memcpy, which the browser's C library does byte by byte and through a
    // call out to JavaScript.
    static_assert(Display::width % 2 == 0);
    const PictureRows& rows = columns.rows;
    const int first_pair = std::clamp(columns.left, 0, Display::width) / 2;
    const int end_pair = (std::clamp(columns.right, 0, Display::width) + 1) / 2;
    ChangedArea area;
    area.left = Display::width;
    for (auto [y, end] = first_pair < end_pair ? row_range(rows) : std::pair(0, 0); y < end; ++y) {
        if (!rows[static_cast<std::size_t>(y)]) continue;
        const std::uint32_t* p = frame + static_cast<std::size_t>(y) * Display::width;
        std::uint32_t* q = shown + static_cast<std::size_t>(y) * Display::width;
        int a = first_pair;
        while (a < end_pair && pixel_pair(p + 2 * a) == pixel_pair(q + 2 * a)) ++a;
        if (a == end_pair) continue;  // the same
        int b = end_pair;
        while (pixel_pair(p + 2 * (b - 1)) == pixel_pair(q + 2 * (b - 1))) --b;
        int left = 2 * a, right = 2 * b;
        if (p[left] == q[left]) ++left;
        if (p[right - 1] == q[right - 1]) --right;
        for (int x = left; x < right; ++x) q[x] = p[x];
        if (area.first == area.last) area.first = y;
        area.last = y + 1;
        area.left = std::min(area.left, left);
        area.right = std::max(area.right, right);
    }
    if (area.first == area.last) area.left = 0;
    return area;
}

// --- the device's events ---------------------------------------------------------

void Events::key(std::string key, double arrived) noexcept {
    // The quit question takes the next key: Enter quits, any other goes on.
    if (kernel_.asking_) {
        kernel_.answer_question(key == keys::enter);
        return;
    }
    keys_.push(std::move(key), arrived, HostKernel::max_waiting_keys);
}

void Events::quit() {
    if (kernel_.asking_) {
        kernel_.answer_question(true);  // the quit key again: quit
        return;
    }
    if (kernel_.ask_before_quit(false)) return;
    if (!quit_ && log_) log_->quit();
    quit_ = true;
}

void Events::close() {
    // One click on the close button can come as two events (the window's
    // close, then the program's quit): while the question shows, a close
    // answers nothing; Enter does.
    if (kernel_.asking_) {
        kernel_.close_asked_ = true;
        return;
    }
    if (kernel_.ask_before_quit(true)) return;
    ++closes_;
    quit();
}

void Events::message(std::string text, double seconds) { kernel_.show_message(std::move(text), seconds); }

std::string Device::today() { return host_today(); }

// --- the kernel ------------------------------------------------------------------------

HostKernel::HostKernel(Device& device, Options options)
    : device_(device), options_(options), events_(*this), pictures_(device.shows_pictures()), next_present_(-infinity) {
    if (options_.log_polls) events_.log_ = &log_;
    if (pictures_) {
        for (FramePixels* f : {&frame_, &shown_}) {
            f->pixels.reset(static_cast<std::uint32_t*>(std::calloc(frame_pixels, sizeof(std::uint32_t))));
            if (!f->pixels) throw std::bad_alloc();
        }
    }
}

int HostKernel::signal_count() const {
    return options_.quit_signals ? options_.quit_signals->load(std::memory_order_relaxed) : 0;
}

bool HostKernel::quit_pending() {
    device_.look(events_);
    return events_.quit_ || signal_count() != 0;
}

std::string HostKernel::today() { return device_.today(); }

void HostKernel::file_saved(const std::string& name, const std::optional<std::string>&, const std::string&) {
    device_.file_saved(name);
}

// --- the quit question ---------------------------------------------------------------

void HostKernel::game_started(const GameStart&) { stake_ = Stake::game; }

void HostKernel::game_over(int place) { stake_ = place > 0 ? Stake::entry : Stake::none; }

void HostKernel::game_ended(const GameEnd&) { stake_ = Stake::none; }

std::vector<std::string> HostKernel::question_lines(Stake stake) {
    return {stake == Stake::entry ? "Your new entry is not saved yet." : "The game in progress will be lost.", "",
            "Enter quits; any other key goes on with the game."};
}

bool HostKernel::ask_before_quit(bool close) {
    // Nothing at stake: so in a replay, whose games never tell the kernel
    // they started.
    if (stake_ == Stake::none) return false;
    asking_ = true;
    close_asked_ = close;
    events_.redraw();
    return true;
}

void HostKernel::answer_question(bool quit) {
    asking_ = false;
    events_.redraw();
    if (!quit) {
        close_asked_ = false;
        return;
    }
    if (close_asked_) ++events_.closes_;
    if (!events_.quit_ && events_.log_) events_.log_->quit();
    events_.quit_ = true;
}

bool HostKernel::key_waiting() const { return !events_.keys_.empty(); }

// --- polls -------------------------------------------------------------------------------

std::string HostKernel::poll_key() {
    KeyQueue<double>& keys = events_.keys_;
    // An empty poll rests instead of returning at once: the game waits for
    // keys by polling in a tight loop, which would otherwise burn a whole
    // core.
    double r = 0;
    if (keys.empty() && !paced_) r = keys.idle_polls() >= polls_before_long_rest ? long_rest : short_rest;
    paced_ = false;
    rest(r);
    std::string key = keys.take(generation());
    if (options_.log_polls) log_.poll(key);
    return key;
}

void HostKernel::rest(double seconds) {
    present_if_due();
    // No rest at all: a look at the device's events, with no need of the
    // clock.
    if (seconds <= 0) {
        step(-infinity);
        present_if_due();
        return;
    }
    const double now = device_.now();
    // A present that falls due ends the rest, though not before a
    // millisecond of it.
    step(std::clamp(present_due(), now + short_rest, now + seconds));
    present_if_due();
}

double HostKernel::step(double until) {
    events_.screen_ = screen_;
    device_.wait(until, events_);
    return hold();
}

double HostKernel::hold() {
    if (in_hold_ || !(device_.held() || asking_)) return 0;
    in_hold_ = true;
    const double start = device_.now();
    device_.pause_sound(true);
    events_.redraw();
    // Only the device's events run meanwhile; the game's call waits here.
    while ((device_.held() || asking_) && !quit_pending()) {
        present_if_due();
        const double now = device_.now();
        step(std::clamp(present_due(), now + short_rest, now + 0.02));
    }
    device_.pause_sound(false);
    events_.redraw();
    in_hold_ = false;
    return device_.now() - start;
}

template <typename Done>
void HostKernel::wait_until(double deadline, const Done& done, bool stop_on_quit) {
    for (;;) {
        present_if_due();
        if ((stop_on_quit && quit_pending()) || done()) return;
        const double now = device_.now();
        if (now >= deadline) return;
        // A present that falls due ends the wait, though not before a
        // millisecond of it. Time stands still while the game is held.
        deadline += step(std::min(deadline, std::max(present_due(), now + short_rest)));
    }
}

// --- paces, sounds, the last screen ----------------------------------------------------

void HostKernel::pace(double seconds) {
    events_.keys_.reset_idle();
    paced_ = true;
    const double length = sane_seconds(seconds);
    const bool yields = length > frame_seconds;
    wait_until(device_.now() + length, [&] { return yields && key_waiting(); });
}

void HostKernel::play_tone(int frequency, double ticks) { play(tone_call(frequency, ticks, tone_lines_)); }

void HostKernel::beep() { play(beep_call()); }

void HostKernel::play_music(std::string_view text, const std::vector<Note>& notes) { play(music_call(text, notes)); }

void HostKernel::play(const SoundCall& call) {
    events_.keys_.reset_idle();
    paced_ = false;
    const double start = device_.now();
    if (!device_.start_sound(call)) {
        wait_until(start + call.seconds, [] { return false; });
        device_.sound_ended(call, false);
        return;
    }
    // A stalled output lets the game go on after a slack; one that is still
    // starting holds the call on until it runs (as long as it says so).
    for (double from = start;; from = device_.now()) {
        wait_until(from + call.seconds + stalled_sound_slack, [this] { return device_.sound_played(); });
        if (device_.sound_played() || quit_pending() || !device_.sound_starting()) break;
    }
    device_.sound_ended(call, device_.sound_played());
}

void HostKernel::hold_final_screen() {
    // Whoever closed the window wants it gone, not held.
    if (closed()) return;
    show_now();
    // The end of a sound still playing goes out.
    wait_until(
        device_.now() + stalled_sound_slack, [this] { return !device_.sound_pending(); }, false);
    if (options_.final_screen_seconds <= 0) return;
    // The quit key is already pending here: only a new key press, a close
    // of the window or another signal ends the wait early.
    events_.keys_.clear();
    wait_for_press(options_.final_screen_seconds, false);
}

void HostKernel::wait_for_press(double seconds, bool stop_on_quit) {
    const long presses = events_.presses_, closes = events_.closes_;
    const int signals = signal_count();
    wait_until(
        device_.now() + seconds,
        [&] { return events_.presses_ != presses || events_.closes_ != closes || signal_count() != signals; },
        stop_on_quit);
}

// --- the layers' calls ------------------------------------------------------------------

void HostKernel::show_message(std::string text, double seconds) {
    message_ = std::move(text);
    message_until_ = device_.now() + seconds;
    device_.show_message(message_);
    events_.redraw();
}

void HostKernel::expire_message() {
    if (!message_.empty() && device_.now() >= message_until_) {
        message_.clear();
        device_.show_message(message_);
        events_.redraw();
    }
}

void HostKernel::start_run() {
    device_.look(events_);
    events_.keys_ = {};
    events_.quit_ = false;
    events_.repaint();
    log_.clear();
    // The run before may have been quit in the middle of a game.
    stake_ = Stake::none;
    asking_ = close_asked_ = false;
}

// --- the picture ----------------------------------------------------------------------------

double HostKernel::present_due() const {
    if (!pictures_) return infinity;
    if (!events_.repaint_ && !events_.redraw_ && (!screen_ || screen_->generation() == presented_generation_))
        // Nothing to show but a message to take down in time.
        return message_.empty() ? infinity : message_until_;
    // The effect of a key the game has taken goes out at once.
    if (events_.keys_.key_unshown()) return -infinity;
    return next_present_;
}

void HostKernel::present_if_due() {
    if (!pictures_) return;
    expire_message();
    // The clock is read only when the answer depends on it: a key's effect
    // is due at once, and nothing new is never due.
    const double due = present_due();
    if (due == -infinity || (due != infinity && due <= device_.now())) present();
}

void HostKernel::show_now() {
    if (pictures_) present();
}

void HostKernel::present() {
    const double now = device_.now();
    next_present_ = now + frame_seconds;
    // Only the rows the game wrote since the last present are composed
    // again, and of them only the columns it wrote (a text's cells), and
    // only those compared with what the device shows; all of the picture
    // when the device's own drawing over it changed (it may have covered
    // rows that did not change) or its picture is lost.
    if (screen_) {
        if (screen_ != marked_screen_ || events_.redraw_) {
            marked_screen_ = screen_;
            presented_mark_ = {};
        }
        const PictureArea changed = screen_->area_changed_since(presented_mark_);
        compose_area(*screen_, changed, frame_.data());
        presented_mark_ = screen_->mark();
        presented_generation_ = screen_->generation();
        to_compare_ |= changed;
    }
    // The question is drawn over whatever rows it covers; the redraw that
    // opens and closes it composes every row afresh.
    if (asking_) draw_question(frame_.data(), "Quit?", question_lines(stake_));
    if (events_.redraw_) to_compare_ = PictureArea::whole();
    device_.draw_over(frame_.data());
    events_.redraw_ = false;
    Device::Present how;
    how.whole = events_.repaint_;
    // The device has no pixels now: the next change tries again.
    if (!device_.prepare_present(how.whole)) return;
    events_.repaint_ = false;
    const ChangedArea area = how.whole ? ChangedArea{0, Display::height, 0, Display::width}
                                       : update_changed_area(frame_.data(), shown_.data(), to_compare_);
    to_compare_.clear();
    if (area.first == area.last) return;  // drawn again the same
    how.left = area.left;
    how.right = area.right;
    how.first_picture = figures_.first_picture < 0 && std::any_of(frame_.data(), frame_.data() + frame_pixels,
                                                                  [](std::uint32_t p) { return p != 0; });
    KeyQueue<double>& keys = events_.keys_;
    if (keys.key_unshown()) {
        how.key_arrived = keys.unshown_arrived();
        how.key_waited = now - how.key_arrived;
        ++figures_.keys_shown;
        figures_.key_to_screen_total += how.key_waited;
        figures_.key_to_screen_max = std::max(figures_.key_to_screen_max, how.key_waited);
        keys.shown();
    }
    device_.present(frame_.data(), area.first, area.last, how);
    if (how.first_picture) figures_.first_picture = device_.now();
    // What the device shows now, for the next present to compare with; a
    // whole picture is copied once it is on its way (a partial one was
    // copied row by row as it was compared).
    if (how.whole) std::copy_n(frame_.data(), frame_pixels, shown_.data());
}

}  // namespace kupra2
