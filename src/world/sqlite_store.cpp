#include "world/sqlite_store.h"

#include <sqlite3.h>

#include <map>
#include <mutex>
#include <vector>

namespace kupra2::world {

namespace {

// The schema, one step a version: a file of version N runs the steps after
// N, each in the transaction that records its number.
const char* const migrations[] = {
    // 1: the entries, their replays and the ranking's index.
    "CREATE TABLE entries ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " replay_key TEXT NOT NULL UNIQUE,"
    " score INTEGER NOT NULL,"
    " rounds INTEGER NOT NULL,"
    " name TEXT NOT NULL,"
    " game_date TEXT NOT NULL,"
    " source TEXT NOT NULL DEFAULT '',"
    " received TEXT NOT NULL,"
    " stale INTEGER NOT NULL DEFAULT 0,"
    " log TEXT NOT NULL,"
    " start_table BLOB);"
    "CREATE INDEX entries_ranking ON entries (stale, score DESC, rounds DESC, id);",
    // 2: the starts the servers deal: the day of an entry's start (none for
    // the entries from before), the key that signs them, those used.
    "ALTER TABLE entries ADD COLUMN day TEXT NOT NULL DEFAULT '';"
    "CREATE INDEX entries_day ON entries (day, stale, score DESC, rounds DESC, id);"
    "CREATE TABLE start_key (one INTEGER PRIMARY KEY CHECK (one = 1), hmac_key BLOB NOT NULL);"
    "CREATE TABLE used_starts (id TEXT PRIMARY KEY, used TEXT NOT NULL);",
};
static_assert(sizeof migrations / sizeof migrations[0] == current_schema_version);

// How long a writer waits for another's lock before the store counts as
// unavailable.
constexpr int busy_timeout_ms = 5000;

constexpr const char* entry_columns = "id, score, rounds, name, game_date, source, received, stale, day";

[[noreturn]] void fail(sqlite3* db, const std::string& what) {
    const int code = sqlite3_extended_errcode(db);
    const std::string message = what + ": " + sqlite3_errmsg(db);
    if ((code & 0xff) == SQLITE_BUSY || (code & 0xff) == SQLITE_LOCKED) throw StoreUnavailable(message);
    throw std::runtime_error(message);
}

// One connection with its prepared statements, used by one thread at a time.
class Connection {
public:
    explicit Connection(const std::string& path) {
        const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
        if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
            const std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
            sqlite3_close(db_);
            throw std::runtime_error("cannot open the world table " + path + ": " + message);
        }
        sqlite3_extended_result_codes(db_, 1);
        sqlite3_busy_timeout(db_, busy_timeout_ms);
        try {
            // An acknowledged entry is on the disk, not only in the log's
            // cache.
            exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON;");
        } catch (const std::exception& e) {
            sqlite3_close(db_);
            throw std::runtime_error("cannot open the world table " + path + ": " + e.what());
        }
    }
    ~Connection() {
        for (auto& [sql, st] : statements_) sqlite3_finalize(st);
        sqlite3_close(db_);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    sqlite3* db() const { return db_; }

    void exec(const char* sql) {
        char* error = nullptr;
        if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
            const std::string message = error ? error : "unknown error";
            sqlite3_free(error);
            const int code = sqlite3_extended_errcode(db_) & 0xff;
            if (code == SQLITE_BUSY || code == SQLITE_LOCKED) throw StoreUnavailable(message);
            throw std::runtime_error("world table: " + message);
        }
    }

    // A statement prepared once and reset for each use.
    sqlite3_stmt* statement(const std::string& sql) {
        auto it = statements_.find(sql);
        if (it == statements_.end()) {
            sqlite3_stmt* st = nullptr;
            if (sqlite3_prepare_v3(db_, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK)
                fail(db_, "world table");
            it = statements_.emplace(sql, st).first;
        }
        sqlite3_reset(it->second);
        sqlite3_clear_bindings(it->second);
        return it->second;
    }

private:
    sqlite3* db_ = nullptr;
    std::map<std::string, sqlite3_stmt*> statements_;
};

// A statement in use: bound, stepped, reset when it goes out of scope.
class Query {
public:
    Query(Connection& c, const std::string& sql) : c_(c), st_(c.statement(sql)) {}
    ~Query() { sqlite3_reset(st_); }
    Query& bind(int i, long v) {
        check(sqlite3_bind_int64(st_, i, v));
        return *this;
    }
    Query& bind(int i, const std::string& v) {
        check(sqlite3_bind_text(st_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT));
        return *this;
    }
    Query& bind_blob(int i, const std::optional<std::string>& v) {
        if (!v)
            check(sqlite3_bind_null(st_, i));
        else
            check(sqlite3_bind_blob(st_, i, v->data(), static_cast<int>(v->size()), SQLITE_TRANSIENT));
        return *this;
    }
    // True while there is a row.
    bool step() {
        const int rc = sqlite3_step(st_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        fail(c_.db(), "world table");
    }
    long integer(int col) const { return static_cast<long>(sqlite3_column_int64(st_, col)); }
    std::string text(int col) const {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st_, col));
        return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(st_, col))) : std::string();
    }
    std::optional<std::string> blob(int col) const {
        if (sqlite3_column_type(st_, col) == SQLITE_NULL) return std::nullopt;
        const auto* p = static_cast<const char*>(sqlite3_column_blob(st_, col));
        return std::string(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(st_, col)));
    }
    Entry entry(int first = 0) const {
        Entry e;
        e.id = integer(first);
        e.result.score = integer(first + 1);
        e.result.rounds = static_cast<int>(integer(first + 2));
        e.result.name = text(first + 3);
        e.result.date = text(first + 4);
        e.result.source = text(first + 5);
        e.received = text(first + 6);
        e.stale = integer(first + 7) != 0;
        e.day = text(first + 8);
        return e;
    }

private:
    void check(int rc) {
        if (rc != SQLITE_OK) fail(c_.db(), "world table");
    }
    Connection& c_;
    sqlite3_stmt* st_;
};

// A transaction that rolls back unless committed.
class Transaction {
public:
    explicit Transaction(Connection& c, const char* begin = "BEGIN") : c_(c) { c_.exec(begin); }
    ~Transaction() {
        if (!done_) sqlite3_exec(c_.db(), "ROLLBACK", nullptr, nullptr, nullptr);
    }
    void commit() {
        c_.exec("COMMIT");
        done_ = true;
    }

private:
    Connection& c_;
    bool done_ = false;
};

class SqliteStore final : public Store {
public:
    explicit SqliteStore(std::string path) : path_(std::move(path)) {
        auto c = std::make_unique<Connection>(path_);
        migrate(*c);
        idle_.push_back(std::move(c));
    }

    Added add(const NewEntry& n) override {
        Lease c(*this);
        Transaction t(*c, "BEGIN IMMEDIATE");
        Added a;
        {
            Query q(*c,
                    "INSERT INTO entries (replay_key, score, rounds, name, game_date, source, received, log, "
                    "start_table, day) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10) "
                    "ON CONFLICT (replay_key) DO NOTHING");
            q.bind(1, n.key).bind(2, n.result.score).bind(3, static_cast<long>(n.result.rounds));
            q.bind(4, n.result.name).bind(5, n.result.date).bind(6, n.result.source).bind(7, n.received);
            q.bind(8, n.replay.log).bind_blob(9, n.replay.table).bind(10, n.day);
            q.step();
            a.created = sqlite3_changes(c->db()) == 1;
        }
        {
            Query q(*c, std::string("SELECT ") + entry_columns + " FROM entries WHERE replay_key = ?1");
            q.bind(1, n.key);
            if (!q.step()) throw std::runtime_error("world table: the entry just added is not there");
            a.entry = q.entry();
        }
        a.entry.rank = rank_of(*c, a.entry);
        t.commit();
        return a;
    }

    std::vector<Entry> top(long count, long offset) override {
        Lease c(*this);
        // One snapshot for the page and the rank of its first row.
        Transaction t(*c);
        std::vector<Entry> out;
        Query q(*c, std::string("SELECT ") + entry_columns +
                        " FROM entries WHERE stale = 0 ORDER BY score DESC, rounds DESC, id LIMIT ?1 OFFSET ?2");
        q.bind(1, count).bind(2, offset);
        while (q.step()) {
            Entry e = q.entry();
            if (out.empty())
                e.rank = rank_of(*c, e);
            else if (e.result.score == out.back().result.score && e.result.rounds == out.back().result.rounds)
                e.rank = out.back().rank;
            else
                e.rank = offset + static_cast<long>(out.size()) + 1;
            out.push_back(std::move(e));
        }
        return out;
    }

    std::optional<Entry> find(long id) override {
        Lease c(*this);
        Transaction t(*c);
        Query q(*c, std::string("SELECT ") + entry_columns + " FROM entries WHERE id = ?1");
        q.bind(1, id);
        if (!q.step()) return std::nullopt;
        Entry e = q.entry();
        e.rank = rank_of(*c, e);
        return e;
    }

    std::optional<StoredReplay> replay(long id) override {
        Lease c(*this);
        Query q(*c, "SELECT log, start_table FROM entries WHERE id = ?1");
        q.bind(1, id);
        if (!q.step()) return std::nullopt;
        return StoredReplay{q.text(0), q.blob(1)};
    }

    std::vector<Entry> all() override {
        Lease c(*this);
        Transaction t(*c);
        std::vector<Entry> out;
        Query q(*c, std::string("SELECT ") + entry_columns + " FROM entries ORDER BY id");
        while (q.step()) out.push_back(q.entry());
        for (Entry& e : out) e.rank = rank_of(*c, e);
        return out;
    }

    bool remove(long id) override {
        Lease c(*this);
        Query q(*c, "DELETE FROM entries WHERE id = ?1");
        q.bind(1, id);
        q.step();
        return sqlite3_changes(c->db()) == 1;
    }

    bool set_stale(long id, bool stale) override {
        Lease c(*this);
        Query q(*c, "UPDATE entries SET stale = ?2 WHERE id = ?1");
        q.bind(1, id).bind(2, stale ? 1L : 0L);
        q.step();
        return sqlite3_changes(c->db()) == 1;
    }

    long count() override {
        Lease c(*this);
        Query q(*c, "SELECT COUNT(*) FROM entries WHERE stale = 0");
        q.step();
        return q.integer(0);
    }

    int schema_version() override {
        Lease c(*this);
        return version(*c);
    }

    std::optional<Entry> find_key(const std::string& key) override {
        Lease c(*this);
        Transaction t(*c);
        Query q(*c, std::string("SELECT ") + entry_columns + " FROM entries WHERE replay_key = ?1");
        q.bind(1, key);
        if (!q.step()) return std::nullopt;
        Entry e = q.entry();
        e.rank = rank_of(*c, e);
        return e;
    }

    std::vector<Entry> top_of_day(const std::string& day, long count) override {
        Lease c(*this);
        std::vector<Entry> out;
        Query q(*c, std::string("SELECT ") + entry_columns +
                        ", rank() OVER (ORDER BY score DESC, rounds DESC) FROM entries WHERE stale = 0 AND day = ?1"
                        " ORDER BY score DESC, rounds DESC, id LIMIT ?2");
        q.bind(1, day).bind(2, count);
        while (q.step()) {
            Entry e = q.entry();
            e.rank = q.integer(9);
            out.push_back(std::move(e));
        }
        return out;
    }

    std::string start_key(const std::string& fresh) override {
        Lease c(*this);
        Transaction t(*c, "BEGIN IMMEDIATE");
        {
            Query q(*c, "INSERT INTO start_key (one, hmac_key) VALUES (1, ?1) ON CONFLICT (one) DO NOTHING");
            q.bind_blob(1, fresh);
            q.step();
        }
        std::string key;
        {
            Query q(*c, "SELECT hmac_key FROM start_key WHERE one = 1");
            if (!q.step()) throw std::runtime_error("world table: the starts' key is not there");
            key = q.blob(0).value_or(std::string());
        }
        t.commit();
        return key;
    }

    bool claim_start(const std::string& id, const std::string& when) override {
        Lease c(*this);
        Query q(*c, "INSERT INTO used_starts (id, used) VALUES (?1, ?2) ON CONFLICT (id) DO NOTHING");
        q.bind(1, id).bind(2, when);
        q.step();
        return sqlite3_changes(c->db()) == 1;
    }

private:
    // A connection taken from the idle ones (or a new one) for one call.
    class Lease {
    public:
        explicit Lease(SqliteStore& s) : s_(s) {
            {
                std::lock_guard lock(s_.mutex_);
                if (!s_.idle_.empty()) {
                    c_ = std::move(s_.idle_.back());
                    s_.idle_.pop_back();
                }
            }
            if (!c_) c_ = std::make_unique<Connection>(s_.path_);
        }
        ~Lease() {
            std::lock_guard lock(s_.mutex_);
            s_.idle_.push_back(std::move(c_));
        }
        Connection& operator*() { return *c_; }
        Connection* operator->() { return c_.get(); }

    private:
        SqliteStore& s_;
        std::unique_ptr<Connection> c_;
    };

    // 1 + the ranked entries strictly ahead; 0 for a stale entry.
    static long rank_of(Connection& c, const Entry& e) {
        if (e.stale) return 0;
        Query q(c, "SELECT COUNT(*) FROM entries WHERE stale = 0 AND (score > ?1 OR (score = ?1 AND rounds > ?2))");
        q.bind(1, e.result.score).bind(2, static_cast<long>(e.result.rounds));
        q.step();
        return q.integer(0) + 1;
    }

    static int version(Connection& c) {
        Query q(c, "SELECT version FROM schema_version");
        return q.step() ? static_cast<int>(q.integer(0)) : 0;
    }

    void migrate(Connection& c) {
        c.exec("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)");
        Transaction t(c, "BEGIN IMMEDIATE");
        const int found = version(c);
        if (found > current_schema_version)
            throw std::runtime_error("the world table " + path_ + " has schema version " + std::to_string(found) +
                                     ", newer than this server's " + std::to_string(current_schema_version));
        for (int v = found; v < current_schema_version; ++v) c.exec(migrations[v]);
        if (found != current_schema_version) {
            c.exec("DELETE FROM schema_version");
            Query q(c, "INSERT INTO schema_version (version) VALUES (?1)");
            q.bind(1, static_cast<long>(current_schema_version));
            q.step();
        }
        t.commit();
    }

    std::string path_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<Connection>> idle_;
};

}  // namespace

std::unique_ptr<Store> open_sqlite_store(const std::string& path) { return std::make_unique<SqliteStore>(path); }

}  // namespace kupra2::world
