// The world table's store: where accepted entries and their replays are
// kept. The server speaks only to this interface; SQLite (one file) is the
// default, and a database server can stand behind the same calls.
//
// What every store guarantees:
//   - add() returns only once the entry is committed, so an entry the
//     server has acknowledged survives the server being killed;
//   - one entry per replay: the replay's key is unique in the store itself
//     (a unique index), so two servers taking the same replay at the same
//     moment still make one entry;
//   - the ranking: score, then rounds, both highest first; entries that
//     tie share a rank, and the earlier entry is listed first. Entries
//     marked stale (their replay no longer reproduces) are kept but not
//     ranked;
//   - the starts the servers deal: one key signs them, made by the first
//     server that asks and the same for every server on the store after
//     it; a start is used once, however many servers take its log at the
//     same moment.
#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "verify/check.h"

namespace kupra2::world {

// A replay as it was received, to be watched or checked again.
struct StoredReplay {
    std::string log;
    std::optional<std::string> table;  // the table the log started from, as bytes
};

struct Entry {
    long id = 0;
    long rank = 0;  // 0 for a stale entry
    EntryResult result;
    std::string received;  // when the server took it, UTC, YYYY-MM-DDTHH:MM:SSZ
    bool stale = false;
    // The day of the start the game was played from, YYYY-MM-DD; empty for
    // an entry from before the servers dealt starts.
    std::string day;
};

struct NewEntry {
    std::string key;  // the replay's key (a hash of its log and table), unique in the store
    StoredReplay replay;
    EntryResult result;
    std::string received;
    std::string day;  // the start's day
};

// A store that cannot do the call now: a database down, a file locked past
// the busy timeout, files made read-only or immutable, removed while the
// server ran, a disk that fails or is full. The message says which for a
// person; the request may succeed once that is mended (a server answers
// 503). Other failures are std::runtime_error.
class StoreUnavailable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Store {
public:
    virtual ~Store() = default;

    struct Added {
        Entry entry;
        bool created = false;  // false: the same replay was already there
    };
    // Adds an entry, committed when this returns; an entry with the same
    // key returns the one already there.
    virtual Added add(const NewEntry& e) = 0;
    // Ranked entries, `count` of them from position `offset` (0: the top).
    virtual std::vector<Entry> top(long count, long offset) = 0;
    virtual std::optional<Entry> find(long id) = 0;
    // The entry of a replay by its key, if it is there.
    virtual std::optional<Entry> find_key(const std::string& key) = 0;
    virtual std::optional<StoredReplay> replay(long id) = 0;
    // Every entry by id, stale ones too (for the admin commands).
    virtual std::vector<Entry> all() = 0;
    virtual bool remove(long id) = 0;
    // Marks an entry that no longer reproduces (or clears the mark).
    virtual bool set_stale(long id, bool stale) = 0;
    // Ranked entries.
    virtual long count() = 0;
    // The schema's version, after the migrations that opening ran.
    virtual int schema_version() = 0;

    // One day's ranked entries, the top `count`, ranked among themselves.
    virtual std::vector<Entry> top_of_day(const std::string& day, long count) = 0;
    // The key that signs the starts: the one kept, or `fresh` (kept from
    // now on) when none is.
    virtual std::string start_key(const std::string& fresh) = 0;
    // Marks a start used, at `when`; false when it was already.
    virtual bool claim_start(const std::string& id, const std::string& when) = 0;
};

// Throws std::invalid_argument, with the reason, for an entry no replay of
// the game could make: a log with bytes no log of the game holds, a date
// that is no day of the calendar. Every store asks it before it stores
// anything, so that what one store keeps the other keeps too (a database
// that would cut a text at a NUL never sees one).
void check_storable(const NewEntry& e);

// Opens the store a URL names: "sqlite:PATH" or a plain file path for
// SQLite, "postgresql://..." for PostgreSQL. Creates or migrates the schema.
// Throws std::runtime_error with a sentence for a person.
std::unique_ptr<Store> open_store(const std::string& url);

// The table a URL names copied into FILE as it stood at one moment, while
// servers may go on using it; the entries copied. Only an SQLite file is
// backed up so: for a PostgreSQL database this throws the sentence that
// says how pg_dump does it.
long backup_store(const std::string& url, const std::string& file);
// The table a backup FILE holds put in place of the one a URL names; the
// entries restored. A PostgreSQL database is restored with pg_restore, as
// the sentence this throws for one says.
long restore_store(const std::string& url, const std::string& file);

// The schema version this program writes; a store of a later version is
// refused rather than misread.
constexpr int current_schema_version = 2;

}  // namespace kupra2::world
