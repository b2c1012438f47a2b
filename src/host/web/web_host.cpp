// The browser's device: keys, waits, the picture, the sound and the files.
// The page's side of each call is in the page's scripts (web_bridge.js and the rooms it names).
#include "host/web/web_host.h"

#include <emscripten.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "host/web/web_keys.h"
#include "platform/display.h"
#include "platform/record_file.h"

extern "C" {
// Waits up to ms milliseconds; a key press, the quit key or a request of
// the page ends the wait early.
void kupra2_web_wait(double ms);
// Takes the oldest queued key press: its KeyboardEvent.code into `code`,
// its time, and Shift (1), Caps Lock (2) and Ctrl (4) in `mods`. 0 when
// none waits.
int kupra2_web_next_key(char* code, int size, double* time, int* mods);
int kupra2_web_take_restart(void);
// Where the page writes its flags (three ints: the keys queued, a new run
// asked for, the help showing); null: nowhere any more.
void kupra2_web_share_flags(std::int32_t* flags);
// The host's message goes to the page's status line.
void kupra2_web_message(const char* text);
// Puts the part `width` by `height` at (left, top) of the 640x400 RGBA
// picture `rgba` on the canvas.
void kupra2_web_present(const std::uint32_t* rgba, int left, int top, int width, int height);
// The audio clock's sample rate once sound may play (the context made, if
// not yet running), else 0.
int kupra2_web_audio_rate(void);
double kupra2_web_audio_time(void);
// The audio clock's step as measured (how far a reading may lag what
// plays) once it runs; while it stands, -1 (starting or waking, asleep) or
// -2 (it has stood for seconds since it was asked to run).
double kupra2_web_audio_step(void);
// Asleep, the audio is woken; its clock runs again a moment later.
void kupra2_web_audio_wake(void);
// Schedules a block of samples at `when`; a provisional one may be called
// back (by its id) until it starts.
void kupra2_web_audio_play(const float* samples, int count, double when, double id, int provisional);
void kupra2_web_audio_call_back(double id);
void kupra2_web_audio_silence(void);
void kupra2_web_sound_done(const char* what, double begin, double end, double called, double returned, int audible);
// The game's files in the browser's storage; each writes into `error` the
// empty text, or what failed.
void kupra2_web_file_lock(const char* name, char* error, int size);
void kupra2_web_file_unlock(const char* name);
void kupra2_web_file_refresh(const char* name, char* error, int size);
void kupra2_web_file_store(const char* name, const char* bytes, int length, char* error, int size);
// A game in progress or a result not yet saved: the page asks before it
// is left.
void kupra2_web_playing(int playing);
void kupra2_web_figure(const char* name, double value);
}

namespace kupra2 {

namespace {

constexpr std::size_t frame_pixels = static_cast<std::size_t>(Display::width) * Display::height;

}  // namespace

WebDevice::WebDevice() : rgba_(frame_pixels, 0xFF000000u) {
    static_assert(sizeof(PageFlags) == 3 * sizeof(std::int32_t), "the page writes three ints in a row");
    kupra2_web_share_flags(&flags_.keys);
}

WebDevice::~WebDevice() { kupra2_web_share_flags(nullptr); }

double WebDevice::now() { return emscripten_get_now() / 1000; }

// --- keys and waits -----------------------------------------------------------------

bool WebDevice::take_keys(Events& events) {
    bool any = false;
    char code[32];
    double time = 0;
    int mods = 0;
    // Only a key queued is asked for.
    while (flags_.keys > 0 && kupra2_web_next_key(code, sizeof code, &time, &mods)) {
        any = true;
        events.press();
        if (is_quit_key(code, (mods & 4) != 0)) {
            events.quit();
            continue;
        }
        // A held key repeats, as the machine's keyboard did: the page queues
        // each repeat the browser sends.
        events.key(key_string_for_code(code, (mods & 1) != 0, (mods & 2) != 0), time / 1000);
    }
    return any;
}

void WebDevice::service() {
    if (flags_.restart && kupra2_web_take_restart()) throw HostStop{HostStop::Reason::restart};
    feed_sound();
}

void WebDevice::wait(double until, Events& events) {
    service();
    // A key that came while the game was busy ends the wait before it
    // begins.
    if (take_keys(events)) return;
    // A wait already due is a look: the audio clock is not asked, nor the
    // clock at all for a look asked as one.
    double ms = until == -std::numeric_limits<double>::infinity() ? 0 : (until - now()) * 1000;
    if (ms > 0) ms = std::min(ms, to_feed() * 1000);
    // A sound call returns in time for the next sound to follow on.
    if (audible_ && ms > 0 && placed_)
        ms = std::min(ms, std::max(1.0, (sound_->return_time(end_) - kupra2_web_audio_time()) * 1000));
    // In whole milliseconds: the kernel's deadline is a moment past by now,
    // and a browser's timer cuts a fraction of a millisecond to nothing,
    // which would take the rest out of an empty poll.
    if (ms > 0) kupra2_web_wait(std::ceil(ms));
    take_keys(events);
    service();
}

// --- the picture ------------------------------------------------------------------

void WebDevice::present(const std::uint32_t* frame, int first, int last, const Present& how) {
    // Only the part of the rows that changed goes to the canvas: the rest of
    // it shows those pixels already.
    for (int y = first; y < last; ++y) {
        const std::size_t row = static_cast<std::size_t>(y) * Display::width;
        for (int x = how.left; x < how.right; ++x) {
            const std::uint32_t p = frame[row + x];  // 0xRRGGBB
            // The canvas's bytes are R, G, B, A in memory order.
            rgba_[row + x] = 0xFF000000u | ((p & 0xFF) << 16) | (p & 0xFF00) | ((p >> 16) & 0xFF);
        }
    }
    kupra2_web_present(rgba_.data(), how.left, first, how.right - how.left, last - first);
    if (how.first_picture) kupra2_web_figure("firstPicture", emscripten_get_now());
    // From the key's event to its effect on the canvas.
    if (how.key_waited >= 0) kupra2_web_figure("keyToCanvas", emscripten_get_now() - how.key_arrived * 1000);
}

void WebDevice::show_message(std::string_view text) { kupra2_web_message(std::string(text).c_str()); }

// --- sound ----------------------------------------------------------------------------

void WebDevice::feed_sound() {
    if (!sound_ || !sound_->pending()) return;
    // Nothing is laid on a clock that stands: once it runs (a start or a
    // wake takes an engine from a few milliseconds to over a second) the
    // sound starts just ahead of it, rather than all at one instant.
    const double step = kupra2_web_audio_step();
    if (step < 0) {
        kupra2_web_audio_wake();
        return;
    }
    clock_stood_ = false;
    sound_->set_clock_step(step);
    const SoundScheduler::Batch batch = sound_->pump(kupra2_web_audio_time());
    for (std::uint64_t id : batch.called_back) kupra2_web_audio_call_back(static_cast<double>(id));
    if (!batch.blocks.empty() || !sound_->pending()) placed_ = true;
    for (const SoundScheduler::Block& b : batch.blocks)
        kupra2_web_audio_play(b.samples.data(), static_cast<int>(b.samples.size()), b.when, static_cast<double>(b.id),
                              b.provisional);
}

double WebDevice::to_feed() const {
    if (!sound_) return std::numeric_limits<double>::infinity();
    const double d = sound_->pump_deadline();
    if (std::isinf(d) && d > 0) return d;
    // Looking again soon for a clock that is to run.
    if (kupra2_web_audio_step() < 0) return clock_look;
    if (std::isinf(d)) return 0.0;
    return std::max(0.0, d - kupra2_web_audio_time());
}

bool WebDevice::start_sound(const SoundCall& call) {
    if (!sound_)
        if (const int rate = kupra2_web_audio_rate(); rate > 0) sound_.emplace(rate);
    // No sound yet, or a clock that stood through a whole call and stands
    // still: the sound keeps its length in silence.
    if (!sound_ || (clock_stood_ && kupra2_web_audio_step() < 0)) {
        audible_ = false;
        called_ = now();
        return false;
    }
    audible_ = true;
    called_ = kupra2_web_audio_time();
    begin_ = sound_->end();
    end_ = sound_->queue(call.sounds);
    placed_ = false;
    feed_sound();
    return true;
}

bool WebDevice::sound_played() {
    return !audible_ || (placed_ && kupra2_web_audio_time() >= sound_->return_time(end_));
}

bool WebDevice::sound_starting() { return audible_ && !placed_ && kupra2_web_audio_step() == clock_starting; }

void WebDevice::sound_ended(const SoundCall& call, bool played) {
    if (!audible_) {
        kupra2_web_sound_done(call.what.c_str(), called_, called_ + call.seconds, called_, now(), 0);
        return;
    }
    audible_ = false;
    kupra2_web_sound_done(call.what.c_str(), sound_->time_of(begin_), sound_->time_of(end_), called_,
                          kupra2_web_audio_time(), 1);
    // The quit key came (or the clock stopped): the sound stops now.
    if (!played) {
        if (kupra2_web_audio_step() < 0) clock_stood_ = true;
        sound_->cut();
        kupra2_web_audio_silence();
    }
}

bool WebDevice::held() const { return flags_.held != 0; }

// --- the page's host -----------------------------------------------------------------

WebHost::WebHost()
    : HostKernel(WebDeviceBox::dev, [] {
          HostKernel::Options o;
          o.log_polls = true;
          return o;
      }()) {}

void WebHost::start_run() {
    HostKernel::start_run();
    kupra2_web_playing(0);
}

void WebHost::game_started(const GameStart& start) {
    HostKernel::game_started(start);
    kupra2_web_playing(1);
}

void WebHost::game_over(int place) {
    HostKernel::game_over(place);
    shown_place_ = place;
}

void WebHost::game_ended(const GameEnd& end) {
    if (shown_place_ > 0 && end.place == 0)
        kupra2_web_message(
            "This game's result is not in the BEST PLAYERS table after all: another tab of this page saved "
            "better results while it was shown.");
    shown_place_ = 0;
    HostKernel::game_ended(end);
}

// --- the files -----------------------------------------------------------------------

namespace {

// One call to the page's storage; its report is the game's file error.
template <typename Call>
void storage_call(const std::string& name, Call call) {
    char error[512] = "";
    call(error, static_cast<int>(sizeof error));
    if (error[0]) throw FileError(name, error);
}

}  // namespace

void WebHost::file_to_read(const std::string& name) {
    storage_call(name, [&](char* e, int n) { kupra2_web_file_refresh(name.c_str(), e, n); });
}

void WebHost::file_locked(const std::string& name) {
    storage_call(name, [&](char* e, int n) { kupra2_web_file_lock(name.c_str(), e, n); });
}

void WebHost::file_unlocked(const std::string& name) { kupra2_web_file_unlock(name.c_str()); }

void WebHost::file_saved(const std::string& name, const std::optional<std::string>& before, const std::string& after) {
    storage_call(name, [&](char* e, int n) {
        kupra2_web_file_store(name.c_str(), after.data(), static_cast<int>(after.size()), e, n);
    });
    HostKernel::file_saved(name, before, after);
    // The game's result is kept: the page may be left without a question.
    kupra2_web_playing(0);
}

}  // namespace kupra2
