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

// The table at `path` copied into `file` as it stood at one moment, while
// servers may go on using it (SQLite's online backup): written beside
// `file`, checked, put on the disk and then renamed over it, so that `file`
// is either the backup whole or what it was. The entries copied.
long backup_sqlite_store(const std::string& path, const std::string& file);

// The table a backup holds put in place of the one at `path` (made when
// missing), in one transaction of the table's own: a server using it sees
// the backup's entries from its next call. The backup is checked first and
// left as it is. The entries restored.
long restore_sqlite_store(const std::string& path, const std::string& file);

}  // namespace kupra2::world
