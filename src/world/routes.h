// What the server answers: the world table's API and pages, the game's
// page from its folder, and the operator's health and counts. Every answer
// that needs the store or a replay played is made away from the I/O
// threads and handed back when done.
//
//   POST /api/entries              {"log": TEXT, "table": BASE64 or null},
//                                  Content-Type: application/json
//                                  201 (new) or 200 (the same replay again)
//                                  {"id", "rank", "score", "rounds", "name", "date", ...};
//                                  a refusal 4xx/5xx {"error": TEXT}
//   GET  /api/entries?top=N&offset=M   {"entries": [...]}, ranked
//   GET  /api/entries/ID            one entry
//   GET  /api/entries/ID/replay     {"id", "log", "table"}: what was sent
//   GET  /world?offset=M            the table as a page, each row with Watch
//   GET  /world/watch/ID            the game page playing the entry's replay
//   GET  /healthz                   200 when the store answers, 503 otherwise
//   GET  /metrics                   the counts, in Prometheus' text format
//   GET  /favicon.ico               the site's icon, or one of our own
//   everything else                 the site folder's files (the game's page)
#pragma once

#include <memory>
#include <string>

#include "verify/submission.h"
#include "verify/verify.h"
#include "world/http_transport.h"
#include "world/store.h"

namespace kupra2::world {

struct ServerConfig;

class WorldRoutes {
public:
    WorldRoutes(Store& store, const ServerConfig& config);
    ~WorldRoutes();
    WorldRoutes(const WorldRoutes&) = delete;
    WorldRoutes& operator=(const WorldRoutes&) = delete;

    // The handlers for a transport; `connections` tells how many are open.
    TransportHandlers handlers(std::function<std::size_t()> connections);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The route a request is counted under in the metrics.
std::string route_name(std::string_view method, std::string_view target);

}  // namespace kupra2::world
