// The world table in one SQLite file: write-ahead log, a busy timeout, a
// connection per thread that asks, the schema's version in the file.
#pragma once

#include <memory>
#include <string>

#include "world/store.h"

namespace kupra2::world {

std::unique_ptr<Store> open_sqlite_store(const std::string& path);

}  // namespace kupra2::world
