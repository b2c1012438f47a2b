// The world table in one SQLite file: a rollback journal and nothing of the
// file mapped into memory (a fault of the file or its disk fails a call with
// StoreUnavailable and its reason, never the process), a busy timeout, a
// connection per thread that asks, the schema's version in the file.
#pragma once

#include <memory>
#include <string>

#include "world/store.h"

namespace kupra2::world {

std::unique_ptr<Store> open_sqlite_store(const std::string& path);

}  // namespace kupra2::world
