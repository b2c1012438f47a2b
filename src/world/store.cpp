#include "world/store.h"

#include "platform/clock.h"
#include "verify/submission.h"
#include "world/pg_store.h"
#include "world/sqlite_store.h"

namespace kupra2::world {

void check_storable(const NewEntry& e) {
    if (auto fault = log_bytes_fault(e.replay.log)) throw std::invalid_argument("world table: " + *fault);
    if (!is_calendar_day(e.result.date))
        throw std::invalid_argument("world table: the game's date " + e.result.date + " is not a day of the calendar");
}

std::unique_ptr<Store> open_store(const std::string& url) {
    if (url.starts_with("postgresql://") || url.starts_with("postgres://")) return open_pg_store(url);
    if (url.starts_with("sqlite:")) return open_sqlite_store(url.substr(7));
    if (url.empty()) throw std::runtime_error("no world table named (--db FILE)");
    return open_sqlite_store(url);
}

}  // namespace kupra2::world
