// What the server counts for its operator, given at GET /metrics in
// Prometheus' text format: requests by route and status, replays checked
// and what came of them, store faults, the checking queue's length.
#pragma once

#include <atomic>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace kupra2::world {

class Metrics {
public:
    void request(const std::string& route, int status);
    // A replay played: entered (or the same again), or refused.
    void checked(bool accepted) { (accepted ? checks_accepted_ : checks_refused_)++; }
    // A replay not played: the queue was full.
    void busy() { ++checks_busy_; }
    void store_error() { ++store_errors_; }

    struct Now {
        std::size_t queue = 0;
        int workers = 0;
        std::size_t connections = 0;
    };
    std::string text(const Now& now) const;

private:
    mutable std::mutex mutex_;
    std::map<std::pair<std::string, int>, unsigned long> requests_;
    std::atomic<unsigned long> checks_accepted_{0}, checks_refused_{0}, checks_busy_{0}, store_errors_{0};
};

}  // namespace kupra2::world
