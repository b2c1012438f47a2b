// The world table on a PostgreSQL server, shared by any number of
// kupra2-server processes: the same schema and migrations as the SQLite
// file, every statement prepared, a pool of connections per process.
//
// What it adds to the store's promises, for a database on another machine:
//   - an entry is acknowledged only once its commit is on the database's
//     disk (synchronous commit, asked for by every connection);
//   - a database that stops answering makes every call fail at once with
//     StoreUnavailable, never wait: the server answers 503 meanwhile;
//   - the store finds the database again by itself once it is back.
#pragma once

#include <memory>
#include <string>

#include "world/store.h"

namespace kupra2::world {

struct PgStoreOptions {
    // Connections this process opens at most; a call that finds them all in
    // use waits for one at most `wait_ms`, then counts the store as
    // unavailable.
    int max_connections = 64;
    int wait_ms = 500;
    // What one statement may take before it is cancelled.
    int statement_timeout_ms = 10000;
};

// Opens the database a libpq URL names (postgresql://USER@HOST:PORT/NAME),
// creating or migrating the schema. Throws std::runtime_error with a sentence
// for a person, or StoreUnavailable when the database does not answer.
std::unique_ptr<Store> open_pg_store(const std::string& url, const PgStoreOptions& options = {});

}  // namespace kupra2::world
