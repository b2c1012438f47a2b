// The window host's keys and game controllers, on SDL's offscreen video
// driver (asked for explicitly, as the host wants) and without sound: a
// virtual game controller plays as the keyboard would, the window's own
// keys never reach the game and act once a press, and keys typed while the
// game waits come out in order, none lost, none doubled.
#include <gtest/gtest.h>

#include <SDL.h>
#include <png.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/screen.h"
#include "platform/keys.h"
#include "host/sdl/sdl_host.h"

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
        host_ = std::make_unique<SdlHost>();
        host_->attach(screen_);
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
    const SDL_Scancode typed[] = {SDL_SCANCODE_LEFT, SDL_SCANCODE_RIGHT, SDL_SCANCODE_RETURN, SDL_SCANCODE_Z,
                                  SDL_SCANCODE_7, SDL_SCANCODE_ESCAPE, SDL_SCANCODE_UP};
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

TEST_F(SdlHostTest, ALongPaceGivesWayToAWaitingKey) {
    press(SDL_SCANCODE_DOWN);
    const auto start = std::chrono::steady_clock::now();
    host_->pace(10.0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(host_->poll_key(), keys::down);
}

}  // namespace
}  // namespace kupra2
