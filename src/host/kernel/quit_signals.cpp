#include "host/kernel/quit_signals.h"

#include <signal.h>

namespace kupra2 {

namespace {

// A lock-free atomic is safe to touch from a signal handler.
std::atomic<int> signals_caught{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void on_quit_signal(int) { signals_caught.fetch_add(1, std::memory_order_relaxed); }

struct sigaction previous_int, previous_term, previous_hup;

}  // namespace

QuitSignals::QuitSignals() {
    struct sigaction sa {};
    sa.sa_handler = on_quit_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, &previous_int);
    sigaction(SIGTERM, &sa, &previous_term);
    sigaction(SIGHUP, &sa, &previous_hup);
}

QuitSignals::~QuitSignals() {
    sigaction(SIGINT, &previous_int, nullptr);
    sigaction(SIGTERM, &previous_term, nullptr);
    sigaction(SIGHUP, &previous_hup, nullptr);
}

const std::atomic<int>& QuitSignals::count() { return signals_caught; }

}  // namespace kupra2
