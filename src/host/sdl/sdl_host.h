// The SDL2 host: the game in a window, with its tones and tunes played at
// their real lengths on the sound device and its keys read off the keyboard
// or a game controller. It is the host kernel (host/kernel/host_kernel.h)
// over the window's device, SdlDevice (sdl_device.h), which opens the
// window and the sound device and handles the window's own keys.
#pragma once

#include <memory>

#include "host/kernel/host_kernel.h"
#include "host/kernel/quit_signals.h"
#include "host/sdl/sdl_device.h"

namespace kupra2 {

namespace detail {
// The device, made before the kernel that stands on it.
struct SdlDeviceBox {
    explicit SdlDeviceBox(SdlDevice::Options options);
    // SIGINT, SIGTERM and SIGHUP are the quit key from the first moment on.
    QuitSignals signals;
    std::unique_ptr<SdlDevice> dev;
};
}  // namespace detail

class SdlHost : private detail::SdlDeviceBox, public HostKernel {
public:
    using Options = SdlDevice::Options;

    // Opens the window (at the largest whole scale that fits the desktop,
    // or the settings' scale where it fits) and the sound device. Throws
    // WindowError when there is no window; without a sound device the game
    // runs silent, with the same timing.
    SdlHost();
    explicit SdlHost(Options options);

    // The program ends on an error: shows the one-line report in a message
    // box over the window until the player dismisses it.
    void show_error(const std::string& message);

    SdlDevice& device() { return *SdlDeviceBox::dev; }
    const SdlDevice::AudioFigures& audio_figures() const { return SdlDeviceBox::dev->audio_figures(); }
    ViewMode view_mode() const { return SdlDeviceBox::dev->view_mode(); }
    bool fullscreen() const { return SdlDeviceBox::dev->fullscreen(); }
    const Settings& settings() const { return SdlDeviceBox::dev->settings(); }
    bool held() const { return SdlDeviceBox::dev->held(); }
    bool help_shown() const { return SdlDeviceBox::dev->help_shown(); }
};

}  // namespace kupra2
