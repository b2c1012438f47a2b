/*
 * Counts requests by route and status in a map under a mutex and the other events in atomics, and
 * writes them all out as Prometheus text. Figures that belong to a moment, such as the queue's
 * length, are not kept here but handed to text() by its caller.
 */
#include "world/metrics.h"

namespace kupra2::world {

void Metrics::request(const std::string& route, int status) {
    std::lock_guard lock(mutex_);
    // A pair seen for the first time starts from zero, so a route and status show up only once
    // they have occurred.
    ++requests_[{route, status}];
}

std::string Metrics::text(const Now& now) const {
    std::string t;
    // The HELP and TYPE lines have to stand before the samples of their family.
    const auto family = [&](const char* name, const char* type, const char* help) {
        t += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
    };
    family("kupra2_requests_total", "counter", "Requests answered, by route and status.");
    {
        // Held for the map only. The atomics below are read one after another, so the figures need
        // not all be of the same instant.
        std::lock_guard lock(mutex_);
        for (const auto& [key, n] : requests_)
            t += "kupra2_requests_total{route=\"" + key.first + "\",status=\"" + std::to_string(key.second) + "\"} " +
                 std::to_string(n) + "\n";
    }
    family("kupra2_checks_total", "counter", "Replays played to check a submission, by what came of them.");
    t += "kupra2_checks_total{result=\"accepted\"} " + std::to_string(checks_accepted_) + "\n";
    t += "kupra2_checks_total{result=\"refused\"} " + std::to_string(checks_refused_) + "\n";
    family("kupra2_checks_busy_total", "counter", "Submissions turned away unplayed because the queue was full.");
    t += "kupra2_checks_busy_total " + std::to_string(checks_busy_) + "\n";
    family("kupra2_verify_queue", "gauge", "Replays waiting for a checking thread.");
    t += "kupra2_verify_queue " + std::to_string(now.queue) + "\n";
    family("kupra2_verify_workers", "gauge", "Threads that play replays.");
    t += "kupra2_verify_workers " + std::to_string(now.workers) + "\n";
    family("kupra2_store_errors_total", "counter", "Requests the store failed.");
    t += "kupra2_store_errors_total " + std::to_string(store_errors_) + "\n";
    family("kupra2_connections", "gauge", "Client connections open.");
    t += "kupra2_connections " + std::to_string(now.connections) + "\n";
    return t;
}

}  // namespace kupra2::world
