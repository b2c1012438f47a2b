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

namespace {

bool is_postgresql(const std::string& url) {
    return url.starts_with("postgresql://") || url.starts_with("postgres://");
}

std::string sqlite_path(const std::string& url) {
    if (url.empty()) throw std::runtime_error("no world table named (--db FILE)");
    return url.starts_with("sqlite:") ? url.substr(7) : url;
}

}  // namespace

std::unique_ptr<Store> open_store(const std::string& url) {
    if (is_postgresql(url)) return open_pg_store(url);
    return open_sqlite_store(sqlite_path(url));
}

long backup_store(const std::string& url, const std::string& file) {
    if (is_postgresql(url))
        throw std::runtime_error(
            "a PostgreSQL table is backed up by the database's own tools, while the servers run: pg_dump "
            "--format=custom --file=" +
            file +
            " DATABASE, DATABASE being the URL --db names (restored with pg_restore --clean "
            "--dbname=DATABASE " +
            file + ")");
    return backup_sqlite_store(sqlite_path(url), file);
}

long restore_store(const std::string& url, const std::string& file) {
    if (is_postgresql(url))
        throw std::runtime_error(
            "a PostgreSQL table is restored by the database's own tools: pg_restore --clean "
            "--dbname=DATABASE " +
            file + ", DATABASE being the URL --db names (from a backup pg_dump --format=custom made)");
    return restore_sqlite_store(sqlite_path(url), file);
}

}  // namespace kupra2::world
