#include "world/store.h"

#include "world/pg_store.h"
#include "world/sqlite_store.h"

namespace kupra2::world {

std::unique_ptr<Store> open_store(const std::string& url) {
    if (url.starts_with("postgresql://") || url.starts_with("postgres://")) return open_pg_store(url);
    if (url.starts_with("sqlite:")) return open_sqlite_store(url.substr(7));
    if (url.empty()) throw std::runtime_error("no world table named (--db FILE)");
    return open_sqlite_store(url);
}

}  // namespace kupra2::world
