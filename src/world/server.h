// kupra2-server's HTTP side: the world table's API and pages over a Store
// (the routes are in routes.h), served by an event-driven transport with
// the limits a public server needs.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "verify/submission.h"
#include "verify/verify.h"
#include "world/store.h"

namespace kupra2::world {

struct ServerConfig {
    std::string listen = "127.0.0.1";
    int port = 0;          // 0: any free port
    std::string site_dir;  // the game's page; none: the API and /world only
    VerifyLimits verify;
    SubmissionLimits submission;
    std::size_t max_body = (4u << 20) * 2 + (64u << 10) * 2 + 4096;
    double read_timeout_seconds = 5;     // a client silent this long is cut off
    double body_seconds = 20;            // the whole of a request body must arrive in this time
    double connection_seconds = 120;     // no connection lasts longer, however busy
    double submissions_per_minute = 20;  // per client address, after the burst
    int burst = 10;
    int workers = 0;              // threads that play replays; 0: one per core
    int io_threads = 4;           // threads that serve connections (none waits on anything else)
    int store_threads = 8;        // threads that wait on the store
    int queue_limit = 0;          // replays waiting for a worker before 503; 0: 8 per worker
    int max_connections = 20000;  // connections open at once, in all...
    int max_per_address = 256;    // ...and from one address; the newest idle one gives way
    bool behind_proxy = false;    // the client's address from X-Forwarded-For
    bool access_log = true;       // a line on standard output for each request
    // How long a page of the ranking is answered from memory; entries that
    // other servers on the same database add show after at most this.
    double cache_seconds = 0.5;
    // Starts: how long one may be played, how many an address may take (a
    // minute's rate after the burst), and the clock they are dealt and
    // judged by (seconds since 1970 UTC; the system's when empty).
    double start_life_seconds = 24 * 60 * 60;
    double starts_per_minute = 30;
    int starts_burst = 10;
    std::function<double()> clock;
    // Enter only logs that carry a start this table dealt; the others are
    // refused with their reason.
    bool require_starts = false;
};

class WorldServer {
public:
    WorldServer(Store& store, ServerConfig config);
    ~WorldServer();
    WorldServer(const WorldServer&) = delete;
    WorldServer& operator=(const WorldServer&) = delete;

    // Binds the address; returns the port (the free one chosen for 0).
    // Throws std::runtime_error when it cannot.
    int bind();
    // Serves until stop().
    void run();
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace kupra2::world
