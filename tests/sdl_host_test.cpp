// The window host's keys and game controllers, on SDL's offscreen video
// driver (asked for explicitly, as the host wants) and without sound: a
// virtual game controller plays as the keyboard would, the window's own
// keys never reach the game and act once a press, and keys typed while the
// game waits come out in order, none lost, none doubled. The help and the
// window's losing the focus hold the game inside its call for as long as
// they last, the window's keys show messages and change the settings, and
// a replay plays its own keys.
#include <gtest/gtest.h>

#include <SDL.h>
#include <png.h>

#include <unistd.h>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "host/replay/game_log.h"
#include "host/replay/player.h"
#include "host/replay/recorder.h"
#include "host/sdl/sdl_host.h"
#include "platform/keys.h"
#include "platform/screen.h"
#include "platform/sound.h"

namespace kupra2 {
namespace {

class SdlHostTest : public testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        // An offscreen window never has the focus, and SDL passes a
        // controller's buttons only to a window in focus unless told to.
        setenv("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1", 1);
        // ctest runs each test in a process of its own, several at once.
        dir_ = std::filesystem::path(testing::TempDir()) / ("kupra2-sdl-host-test-" + std::to_string(getpid()));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        previous_dir_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_);
        open({});
    }
    void open(SdlHost::Options options) {
        host_.reset();
        host_ = std::make_unique<SdlHost>(std::move(options));
        host_->attach(screen_);
        // The window's first present, which the host makes at the first
        // call that can, and its look for game controllers in the first wait
        // after that (a poll waits, if only for no time), are out of the way
        // of the calls the tests time.
        host_->pace(0);
        host_->poll_key();
    }
    void TearDown() override {
        host_.reset();
        std::filesystem::current_path(previous_dir_);
        std::filesystem::remove_all(dir_);
    }

    // The next key string, polling at most `polls` times.
    std::string next_key(int polls = 300) {
        for (int i = 0; i < polls; ++i)
            if (std::string k = host_->poll_key(); !k.empty()) return k;
        return {};
    }

    static void press(SDL_Scancode sc, Uint16 mod = KMOD_NONE, bool repeat = false) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.state = SDL_PRESSED;
        e.key.repeat = repeat;
        e.key.keysym.scancode = sc;
        e.key.keysym.mod = mod;
        ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    }

    static void window_event(Uint8 what) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.event = what;
        ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    }

    // Runs `call` while, from another thread, `release` comes `after` the
    // start; returns how long the call took.
    template <class Call, class Release>
    static std::chrono::duration<double> timed(Call call, std::chrono::milliseconds after, Release release) {
        const auto start = std::chrono::steady_clock::now();
        std::thread other([&] {
            std::this_thread::sleep_for(after);
            release();
        });
        call();
        const auto took = std::chrono::steady_clock::now() - start;
        other.join();
        return took;
    }

    // Runs `call` while, from another thread, `release` comes once the call
    // has returned or ten seconds have passed, whichever is first: true when
    // the call returned by itself, without the release. Nothing is timed,
    // so a busy machine cannot fail it.
    template <class Call, class Release>
    static bool returns_by_itself(Call call, Release release) {
        std::mutex m;
        std::condition_variable cv;
        bool done = false, released = false;
        std::thread other([&] {
            std::unique_lock lock(m);
            cv.wait_for(lock, std::chrono::seconds(10), [&] { return done; });
            released = true;
            lock.unlock();
            release();
        });
        call();
        bool by_itself;
        {
            std::lock_guard lock(m);
            by_itself = !released;
            done = true;
        }
        cv.notify_all();
        other.join();
        return by_itself;
    }

    Screen screen_;
    std::unique_ptr<SdlHost> host_;
    std::filesystem::path dir_, previous_dir_;
};

// A virtual game controller with every button and axis SDL knows.
class VirtualPad {
public:
    VirtualPad() {
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = SDL_CONTROLLER_AXIS_MAX;
        desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        desc.button_mask = (1u << SDL_CONTROLLER_BUTTON_MAX) - 1;
        desc.axis_mask = (1u << SDL_CONTROLLER_AXIS_MAX) - 1;
        desc.name = "kupra2 test pad";
        const int index = SDL_JoystickAttachVirtualEx(&desc);
        if (index >= 0) joystick_ = SDL_JoystickOpen(index);
    }
    ~VirtualPad() {
        if (!joystick_) return;
        const SDL_JoystickID id = SDL_JoystickInstanceID(joystick_);
        SDL_JoystickClose(joystick_);
        for (int i = 0; i < SDL_NumJoysticks(); ++i)
            if (SDL_JoystickGetDeviceInstanceID(i) == id) SDL_JoystickDetachVirtual(i);
    }
    bool ok() const { return joystick_ != nullptr; }
    void set(SDL_GameControllerButton b, bool down) {
        SDL_JoystickSetVirtualButton(joystick_, b, down ? SDL_PRESSED : SDL_RELEASED);
    }

private:
    SDL_Joystick* joystick_ = nullptr;
};

TEST_F(SdlHostTest, AControllerPlaysAsTheKeyboard) {
    struct Case {
        SDL_GameControllerButton button;
        std::string key;
    };
    const Case cases[] = {
        {SDL_CONTROLLER_BUTTON_DPAD_UP, keys::up},     {SDL_CONTROLLER_BUTTON_DPAD_DOWN, keys::down},
        {SDL_CONTROLLER_BUTTON_DPAD_LEFT, keys::left}, {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, keys::right},
        {SDL_CONTROLLER_BUTTON_A, keys::enter},        {SDL_CONTROLLER_BUTTON_B, keys::escape},
    };
    // Plugged in while the game runs: the host picks it up as it comes.
    for (int plug = 1; plug <= 2; ++plug) {
        VirtualPad pad;
        ASSERT_TRUE(pad.ok()) << SDL_GetError();
        EXPECT_EQ(next_key(20), "") << "a key before any button, plug " << plug;
        for (const Case& c : cases) {
            pad.set(c.button, true);
            EXPECT_EQ(keys::describe(next_key()), keys::describe(c.key)) << "button " << c.button << ", plug " << plug;
            pad.set(c.button, false);
            EXPECT_EQ(next_key(20), "") << "button " << c.button << " gave a second key";
        }
    }
    EXPECT_FALSE(host_->quit_pending());
}

TEST_F(SdlHostTest, StartAndBackTogetherAreTheQuitKeyAloneNothing) {
    VirtualPad pad;
    ASSERT_TRUE(pad.ok()) << SDL_GetError();
    next_key(20);
    for (const auto b : {SDL_CONTROLLER_BUTTON_START, SDL_CONTROLLER_BUTTON_BACK}) {
        pad.set(b, true);
        EXPECT_EQ(next_key(30), "");
        pad.set(b, false);
        next_key(5);
    }
    EXPECT_FALSE(host_->quit_pending());
    pad.set(SDL_CONTROLLER_BUTTON_BACK, true);
    next_key(5);
    pad.set(SDL_CONTROLLER_BUTTON_START, true);
    for (int i = 0; i < 300 && !host_->quit_pending(); ++i) host_->poll_key();
    EXPECT_TRUE(host_->quit_pending());
}

TEST_F(SdlHostTest, TheWindowsOwnKeysNeverReachTheGame) {
    for (const bool repeat : {false, true}) {
        press(SDL_SCANCODE_F8, KMOD_NONE, repeat);
        press(SDL_SCANCODE_F9, KMOD_NONE, repeat);
        press(SDL_SCANCODE_F11, KMOD_NONE, repeat);
        press(SDL_SCANCODE_F12, KMOD_NONE, repeat);
        press(SDL_SCANCODE_RETURN, KMOD_LALT, repeat);
        press(SDL_SCANCODE_KP_ENTER, KMOD_RALT, repeat);
    }
    press(SDL_SCANCODE_A);
    EXPECT_EQ(next_key(), "a");
    EXPECT_EQ(next_key(20), "");
}

TEST_F(SdlHostTest, F9AndF11ActOnThePressNeverOnItsRepeats) {
    EXPECT_EQ(host_->view_mode(), ViewMode::sharp);
    const ViewMode order[] = {ViewMode::fill, ViewMode::stretched, ViewMode::sharp};
    for (const ViewMode want : order) {
        press(SDL_SCANCODE_F9);
        for (int i = 0; i < 3; ++i) press(SDL_SCANCODE_F9, KMOD_NONE, true);
        next_key(5);
        EXPECT_EQ(host_->view_mode(), want);
    }
    EXPECT_FALSE(host_->fullscreen());
    struct Case {
        SDL_Scancode key;
        Uint16 mod;
        bool full;
    };
    for (const Case c : {Case{SDL_SCANCODE_F11, KMOD_NONE, true}, Case{SDL_SCANCODE_RETURN, KMOD_LALT, false},
                         Case{SDL_SCANCODE_KP_ENTER, KMOD_RALT, true}, Case{SDL_SCANCODE_F11, KMOD_NONE, false}}) {
        press(c.key, c.mod);
        press(c.key, c.mod, true);
        next_key(5);
        EXPECT_EQ(host_->fullscreen(), c.full) << "after " << SDL_GetScancodeName(c.key);
    }
}

// The picture in a PNG file as 0xRRGGBB.
std::vector<std::uint32_t> read_png(const std::filesystem::path& path, int& w, int& h) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) return {};
    png.format = PNG_FORMAT_RGB;
    std::vector<unsigned char> bytes(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, bytes.data(), 0, nullptr)) return {};
    w = int(png.width);
    h = int(png.height);
    std::vector<std::uint32_t> rgb(std::size_t(w) * h);
    for (std::size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = std::uint32_t{bytes[3 * i]} << 16 | std::uint32_t{bytes[3 * i + 1]} << 8 | bytes[3 * i + 2];
    return rgb;
}

TEST_F(SdlHostTest, F12SavesTheScreenAsNumberedPictures) {
    screen_.gfx.fill_box({10, 20}, {300, 200}, 4);
    screen_.text.move_text_cursor(12, 30);
    screen_.text.print_text("KUPRA");
    std::vector<std::uint32_t> want(Display::width * Display::height);
    compose_frame(screen_, want.data());
    press(SDL_SCANCODE_F12);
    next_key(5);
    screen_.gfx.fill_box({0, 0}, {639, 399}, 2);
    press(SDL_SCANCODE_F12);
    next_key(5);
    int w = 0, h = 0;
    EXPECT_EQ(read_png(dir_ / "kupra2-0001.png", w, h), want);
    EXPECT_EQ(w, Display::width);
    EXPECT_EQ(h, Display::height);
    compose_frame(screen_, want.data());
    EXPECT_EQ(read_png(dir_ / "kupra2-0002.png", w, h), want);
}

TEST_F(SdlHostTest, KeysTypedDuringASoundComeOutInOrderNoneLostNoneDoubled) {
    const SDL_Scancode typed[] = {SDL_SCANCODE_LEFT, SDL_SCANCODE_RIGHT,  SDL_SCANCODE_RETURN, SDL_SCANCODE_Z,
                                  SDL_SCANCODE_7,    SDL_SCANCODE_ESCAPE, SDL_SCANCODE_UP};
    constexpr int count = 3000;
    std::vector<std::string> want;
    for (int i = 0; i < count; ++i) want.push_back(key_string_for(typed[i % 7], KMOD_NONE));
    // Typed from another thread while the game waits for a tone to end.
    std::thread typist([&] {
        for (int i = 0; i < count; ++i) press(typed[i % 7]);
    });
    host_->play_tone(1000, 3);
    typist.join();
    std::vector<std::string> got;
    for (int polls = 0; polls < 2 * count && got.size() < want.size(); ++polls)
        if (std::string k = host_->poll_key(); !k.empty()) got.push_back(k);
    ASSERT_EQ(got.size(), want.size());
    EXPECT_TRUE(got == want);
    EXPECT_EQ(next_key(20), "");
}

TEST_F(SdlHostTest, TheHelpHoldsTheGameInItsCallAndTheKeyThatClosesItGoesNoFurther) {
    using namespace std::chrono_literals;
    struct Case {
        const char* call;
        std::function<void(SdlHost&)> run;
        double seconds;  // the call's own length
    };
    const Case cases[] = {
        {"a pace", [](SdlHost& h) { h.pace(0.2); }, 0.2},
        {"a tone", [](SdlHost& h) { h.play_tone(1000, 2); }, 2 * seconds_per_tick},
        {"a key poll", [](SdlHost& h) { h.poll_key(); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        press(SDL_SCANCODE_F1);
        const auto took = timed([&] { c.run(*host_); }, 600ms, [] { press(SDL_SCANCODE_A); });
        // The call lasted the hold and then its own full length.
        EXPECT_GE(took.count(), 0.6 + c.seconds);
        EXPECT_FALSE(host_->help_shown());
        EXPECT_EQ(next_key(20), "") << "the key that closed the help reached the game";
        press(SDL_SCANCODE_B);
        EXPECT_EQ(next_key(), "b");
    }
    // The window's keys act under the help and leave it open; the quit key
    // ends the hold (and without it only the help's closing would).
    press(SDL_SCANCODE_F1);
    press(SDL_SCANCODE_F9);
    std::thread quitter([] {
        std::this_thread::sleep_for(300ms);
        press(SDL_SCANCODE_PAUSE);
    });
    EXPECT_TRUE(returns_by_itself([&] { host_->pace(0.05); }, [] { press(SDL_SCANCODE_F1); }));
    quitter.join();
    EXPECT_EQ(host_->view_mode(), ViewMode::fill);
    EXPECT_TRUE(host_->help_shown());
    EXPECT_TRUE(host_->quit_pending());
}

TEST_F(SdlHostTest, LosingTheFocusHoldsTheGameUnlessTheSettingSaysNo) {
    using namespace std::chrono_literals;
    window_event(SDL_WINDOWEVENT_FOCUS_LOST);
    press(SDL_SCANCODE_C);  // typed before the hold: kept for the game
    auto took = timed([&] { host_->play_tone(1000, 2); }, 500ms, [] { window_event(SDL_WINDOWEVENT_FOCUS_GAINED); });
    EXPECT_GE(took.count(), 0.5 + 2 * seconds_per_tick);
    EXPECT_FALSE(host_->held());
    EXPECT_EQ(next_key(), "c");

    SdlHost::Options o;
    o.settings.hold_unfocused = false;
    open(std::move(o));
    window_event(SDL_WINDOWEVENT_FOCUS_LOST);
    EXPECT_TRUE(
        returns_by_itself([&] { host_->play_tone(1000, 2); }, [] { window_event(SDL_WINDOWEVENT_FOCUS_GAINED); }));
}

TEST_F(SdlHostTest, TheWindowsKeysShowMessagesAndKeepTheirSettings) {
    std::vector<Settings> told;
    SdlHost::Options o;
    o.settings_changed = [&](const Settings& s) {
        told.push_back(s);
        return std::string();
    };
    o.screenshot_dir = [this] { return dir_ / "pictures" / "kupra2"; };
    o.settings.scale = 2;
    open(std::move(o));
    struct Case {
        SDL_Scancode key;
        Uint16 mod;
        std::string message;
        std::function<bool(const Settings&)> kept;
    };
    const Case cases[] = {
        {SDL_SCANCODE_F8, KMOD_NONE, "Sound off (there is no sound device)", [](const Settings& s) { return s.muted; }},
        {SDL_SCANCODE_F8, KMOD_NONE, "Sound on (there is no sound device)", [](const Settings& s) { return !s.muted; }},
        {SDL_SCANCODE_F6, KMOD_NONE, "Volume 90% (there is no sound device)",
         [](const Settings& s) { return s.volume == 90; }},
        {SDL_SCANCODE_F7, KMOD_NONE, "Volume 100% (there is no sound device)",
         [](const Settings& s) { return s.volume == 100; }},
        {SDL_SCANCODE_F7, KMOD_NONE, "Volume 100% (there is no sound device)",
         [](const Settings& s) { return s.volume == 100; }},
        {SDL_SCANCODE_F9, KMOD_NONE, "View: fill", [](const Settings& s) { return s.view == ViewMode::fill; }},
        {SDL_SCANCODE_F9, KMOD_NONE, "View: 4:3", [](const Settings& s) { return s.view == ViewMode::stretched; }},
        // Shift+F9: the view and the window's scale chosen for the screen.
        {SDL_SCANCODE_F9, KMOD_LSHIFT, "View and scale: automatic, sharp",
         [](const Settings& s) { return !s.view && s.scale == 0; }},
        {SDL_SCANCODE_F11, KMOD_NONE, "Full screen (F11 or Alt+Enter: back to the window)",
         [](const Settings& s) { return s.fullscreen; }},
        {SDL_SCANCODE_RETURN, KMOD_LALT, "Window", [](const Settings& s) { return !s.fullscreen; }},
    };
    for (const Case& c : cases) {
        const std::size_t before = told.size();
        press(c.key, c.mod);
        next_key(5);
        EXPECT_EQ(host_->message(), c.message);
        ASSERT_EQ(told.size(), before + 1) << c.message;
        EXPECT_TRUE(c.kept(told.back())) << c.message;
        EXPECT_TRUE(told.back() == host_->settings());
    }
    // A screenshot goes into the pictures folder, made when missing, and
    // says where.
    press(SDL_SCANCODE_F12);
    next_key(5);
    const auto shot = dir_ / "pictures" / "kupra2" / "kupra2-0001.png";
    EXPECT_TRUE(std::filesystem::exists(shot));
    EXPECT_EQ(host_->message(), "Saved " + shot.string());
    // A message goes after its time.
    for (int i = 0; i < 400 && !host_->message().empty(); ++i) host_->pace(0.01);
    EXPECT_EQ(host_->message(), "");
}

TEST_F(SdlHostTest, SettingsThatCannotBeKeptAreSaidInTheWindowInPlaceOfTheKeysMessage) {
    SdlHost::Options o;
    o.settings_changed = [](const Settings&) { return std::string("settings.ini: No space left on device"); };
    open(std::move(o));
    for (SDL_Scancode key : {SDL_SCANCODE_F9, SDL_SCANCODE_F8}) {
        press(key);
        next_key(5);
        EXPECT_EQ(host_->message(), "Cannot keep the settings: settings.ini: No space left on device");
    }
    // The keys did their work all the same.
    EXPECT_EQ(host_->view_mode(), ViewMode::fill);
    EXPECT_TRUE(host_->settings().muted);
    // A key that changes no setting has its own message again.
    press(SDL_SCANCODE_F12);
    next_key(5);
    EXPECT_TRUE(host_->message().starts_with("Saved ")) << host_->message();
}

TEST_F(SdlHostTest, TheSettingsAreThoseTheWindowOpensWith) {
    SdlHost::Options o;
    o.settings.view = ViewMode::stretched;
    o.settings.muted = true;
    o.settings.volume = 30;
    o.settings.fullscreen = true;
    open(std::move(o));
    EXPECT_EQ(host_->view_mode(), ViewMode::stretched);
    EXPECT_TRUE(host_->fullscreen());
    EXPECT_TRUE(host_->settings().muted);
    // F8 unmutes: the setting was read.
    press(SDL_SCANCODE_F8);
    next_key(5);
    EXPECT_FALSE(host_->settings().muted);
    EXPECT_EQ(host_->settings().volume, 30);
}

TEST_F(SdlHostTest, AReplayPlaysItsOwnKeysTheKeyboardsDoNotReachTheGame) {
    ReplayLayer replay(*host_, parse_game_log("wait 2\nright\nenter\nwait 1\nquit\n"), ReplayLayer::Options{});
    press(SDL_SCANCODE_LEFT);
    press(SDL_SCANCODE_A);
    std::vector<std::string> got;
    for (int i = 0; i < 5; ++i) got.push_back(replay.poll_key());
    EXPECT_EQ(got, (std::vector<std::string>{"", "", keys::right, keys::enter, ""}));
    EXPECT_FALSE(replay.quit_pending());
    got.push_back(replay.poll_key());
    EXPECT_TRUE(replay.quit_pending());
    // The script used up, the replay ends the run.
    EXPECT_THROW(replay.poll_key(), HostStop);
}

TEST_F(SdlHostTest, AReplaysSpaceAndDigitsPauseAndSpeedItAndNeverReachTheGame) {
    using namespace std::chrono_literals;
    std::string polls;
    for (int i = 0; i < 20; ++i) polls += "wait 1\nright\n";
    ReplayLayer replay(*host_, parse_game_log(polls), ReplayLayer::Options{});
    press(SDL_SCANCODE_SPACE);
    // Paused at the first poll: only Space goes on.
    std::string first;
    std::thread resume([&] {
        std::this_thread::sleep_for(300ms);
        press(SDL_SCANCODE_SPACE);
        press(SDL_SCANCODE_8);
    });
    const auto start = std::chrono::steady_clock::now();
    first = replay.poll_key();
    resume.join();
    EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
    EXPECT_EQ(first, "");
    EXPECT_EQ(replay.poll_key(), keys::right);
    // The 8 is taken at a later poll: from then on the pauses are an eighth.
    for (int i = 0; i < 6; ++i) replay.poll_key();
    EXPECT_EQ(replay.speed(), 8);
    const auto paced = std::chrono::steady_clock::now();
    replay.pace(0.8);
    EXPECT_LT(std::chrono::steady_clock::now() - paced, 400ms);
}

TEST_F(SdlHostTest, AReplayPassesTheGamesBeforeTheLastAtOnce) {
    using namespace std::chrono_literals;
    // The older form: the first game's polls, then the last's.
    ReplayLayer replay(*host_, parse_game_log("# game 1 begins\nwait 3\nenter\n# game 2 begins\nwait 2\n"),
                       ReplayLayer::Options{});
    const auto start = std::chrono::steady_clock::now();
    // A tune of a second and a long pace while the first items play.
    replay.poll_key();
    replay.play_tone(440, 18);
    replay.pace(1.0);
    replay.poll_key();
    replay.poll_key();
    EXPECT_EQ(replay.poll_key(), keys::enter);
    // Shorter than the tone and the pace it passed (nearly two seconds).
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1900ms);
    // Now at the real pace: the pace lasts.
    replay.pace(0.3);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
}

TEST_F(SdlHostTest, TheRecorderHearsEveryPollAndTheQuitKey) {
    std::vector<GameRecord> logged;
    RecordingLayer recording(*host_, {{}, [&](const GameRecord& r) { logged.push_back(r); }});
    recording.poll_key();
    press(SDL_SCANCODE_RIGHT);
    std::string key;
    for (int i = 0; i < 300 && key.empty(); ++i) key = recording.poll_key();
    EXPECT_EQ(key, keys::right);
    recording.game_started(GameStart{});
    recording.poll_key();
    // During a game the quit key asks first; Enter answers, and is no poll.
    press(SDL_SCANCODE_PAUSE);
    press(SDL_SCANCODE_RETURN);
    for (int i = 0; i < 300 && !recording.quit_pending(); ++i) recording.poll_key();
    recording.finish();
    ASSERT_EQ(logged.size(), 1u);
    const std::string& log = logged[0].log;
    // The poll that saw the quit key is the log's quit.
    EXPECT_NE(log.find("\nright\n# game 1 begins\nwait 1\nquit\n"), std::string::npos) << log;
}

TEST_F(SdlHostTest, ALongPaceGivesWayToAWaitingKey) {
    press(SDL_SCANCODE_DOWN);
    const auto start = std::chrono::steady_clock::now();
    host_->pace(10.0);
    // Well within the pace's own length.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(host_->poll_key(), keys::down);
}

}  // namespace
}  // namespace kupra2
