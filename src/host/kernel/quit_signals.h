// SIGINT, SIGTERM and SIGHUP (a closed terminal, a logout) as the quit key:
// while a QuitSignals lives, each of them is counted instead of ending the
// process, and the kernel (HostKernel::Options::quit_signals) sees the
// count as the quit key at once. One at a time.
#pragma once

#include <atomic>

namespace kupra2 {

class QuitSignals {
public:
    QuitSignals();
    ~QuitSignals();
    QuitSignals(const QuitSignals&) = delete;
    QuitSignals& operator=(const QuitSignals&) = delete;

    // The signals caught so far.
    static const std::atomic<int>& count();
};

}  // namespace kupra2
