#include "world/sqlite_store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <vector>

#include "world/ranking.h"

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

// Why a write to the table's file failed, as far as the file, the disk and
// the process's limits tell (SQLite's own word for it is a code, and the
// errno it keeps may be another call's by then).
std::string write_fault(const std::string& path, int system_errno) {
    if (system_errno == EPERM || system_errno == EACCES || system_errno == EROFS ||
        (!path.empty() && ::access(path.c_str(), F_OK) == 0 && ::access(path.c_str(), W_OK) != 0))
        return "its file cannot be written (read-only or immutable)";
    std::error_code ec;
    const auto folder = std::filesystem::absolute(path, ec).parent_path();
    const auto space = std::filesystem::space(folder, ec);
    if (system_errno == ENOSPC || (!ec && space.available < (64u << 10))) return "the disk is full";
    if (system_errno == EFBIG) return "its file is as large as this process may write (a file size limit)";
    rlimit limit{};
    if (!path.empty() && ::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        for (const char* suffix : {"", "-journal"}) {
            const auto size = std::filesystem::file_size(path + suffix, ec);
            if (!ec && size + (64u << 10) >= limit.rlim_cur)
                return "its file is as large as this process may write (a file size limit of " +
                       std::to_string(limit.rlim_cur) + " bytes)";
        }
    return "the disk failed to read or write its file";
}

// What a failed call says to a person, and whether the store stays of use:
// a lock held too long, a file that cannot be written (read-only,
// immutable, moved or removed while the server ran), a disk that fails or
// is full, a file that is no database: the store cannot do it now, and a
// server answers 503 with this message. Our own mistakes (a statement
// refused) are plain runtime errors.
[[noreturn]] void fail_code(int code, int system_errno, const std::string& what, const std::string& message,
                            const std::string& path) {
    std::string why;
    switch (code & 0xff) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED: throw StoreUnavailable(what + ": " + message);
        case SQLITE_READONLY:
            why = (code == SQLITE_READONLY_DBMOVED) ? "its file was moved or removed while the server ran"
                                                    : "its file cannot be written (read-only or immutable)";
            break;
        case SQLITE_CANTOPEN:
            why = write_fault(path, system_errno);
            if (why == "the disk failed to read or write its file")
                why = "its file cannot be opened (gone, or its folder not writable)";
            break;
        case SQLITE_IOERR:
        case SQLITE_FULL: why = write_fault(path, system_errno); break;
        case SQLITE_PERM:
        case SQLITE_AUTH: why = "its file may not be written"; break;
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB: why = "its file is damaged or no database"; break;
        case SQLITE_PROTOCOL:
        case SQLITE_NOLFS: why = "its file cannot be locked or grown"; break;
        default: throw std::runtime_error(what + ": " + message);
    }
    throw StoreUnavailable(what + ": " + why + " (" + message + ")");
}

[[noreturn]] void fail(sqlite3* db, const std::string& what) {
    const char* file = sqlite3_db_filename(db, "main");
    fail_code(sqlite3_extended_errcode(db), sqlite3_system_errno(db), what, sqlite3_errmsg(db), file ? file : "");
}

// A file of the table that is there but may not be written: refused before
// SQLite opens it (the write-ahead log's index of an older file is mapped
// into memory, and a write through the mapping of an immutable file kills
// the process), and before a change begins, so that a change that cannot be
// made leaves no journal behind that the reads would have to roll back.
void check_writable(const std::string& path) {
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
        const std::string file = path + suffix;
        if (::access(file.c_str(), F_OK) != 0) continue;
        if (::access(file.c_str(), R_OK | W_OK) != 0)
            throw StoreUnavailable("the world table's file " + file + " cannot be written (" + std::strerror(errno) +
                                   "): make it writable, or not immutable (chattr -i)");
    }
}

// One connection with its prepared statements, used by one thread at a time.
class Connection {
public:
    // Only the store's first connection may make the file: a later one that
    // finds it gone says so rather than starting an empty table.
    Connection(const std::string& path, bool create) : path_(path) {
        const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
        if (const int rc = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr); rc != SQLITE_OK) {
            const std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
            const int code = db_ ? sqlite3_extended_errcode(db_) : rc;
            const int system_errno = db_ ? sqlite3_system_errno(db_) : 0;
            sqlite3_close(db_);
            db_ = nullptr;
            if (!create && (code & 0xff) == SQLITE_CANTOPEN && ::access(path.c_str(), F_OK) != 0)
                throw StoreUnavailable("world table " + path + ": its file was moved or removed while the server ran");
            fail_code(code, system_errno, "cannot open the world table " + path, message, path);
        }
        sqlite3_extended_result_codes(db_, 1);
        sqlite3_busy_timeout(db_, busy_timeout_ms);
        try {
            // An acknowledged entry is on the disk. Nothing of the file is
            // mapped into memory: a mapped file made immutable, cut short or
            // failing on the disk would end the process with a signal rather
            // than fail the call, so the pages are read and written, and the
            // journal is a rollback journal (the write-ahead log keeps its
            // index in a mapped file).
            exec("PRAGMA mmap_size=0; PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON;");
            if (journal_mode() != "delete")
                throw StoreUnavailable("another program keeps it in write-ahead mode; stop it first");
        } catch (const std::exception& e) {
            const bool unavailable = dynamic_cast<const StoreUnavailable*>(&e) != nullptr;
            const std::string message = "cannot open the world table " + path + ": " + e.what();
            close();
            if (unavailable) throw StoreUnavailable(message);
            throw std::runtime_error(message);
        }
    }
    ~Connection() { close(); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    sqlite3* db() const { return db_; }

    // Whether the file this connection has open is still the one its path
    // names: a file removed or replaced while the server ran is not, and
    // what is written to it would be lost.
    bool moved() {
        int moved = 0;
        return sqlite3_file_control(db_, "main", SQLITE_FCNTL_HAS_MOVED, &moved) != SQLITE_OK || moved != 0;
    }

    void exec(const char* sql) {
        char* error = nullptr;
        if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
            const std::string message = error ? error : "unknown error";
            sqlite3_free(error);
            fail_code(sqlite3_extended_errcode(db_), sqlite3_system_errno(db_), "world table " + path_, message, path_);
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
    std::string journal_mode() {
        sqlite3_stmt* st = nullptr;
        std::string mode;
        if (sqlite3_prepare_v2(db_, "PRAGMA journal_mode", -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            if (const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, 0))) mode = p;
        sqlite3_finalize(st);
        return mode;
    }

    void close() {
        for (auto& [sql, st] : statements_) sqlite3_finalize(st);
        statements_.clear();
        sqlite3_close(db_);
        db_ = nullptr;
    }

    std::string path_;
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
    // An entry with its rank in the tenth column.
    Entry ranked_entry() const {
        Entry e = entry();
        e.rank = integer(9);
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
    explicit SqliteStore(std::string path) : path_(std::move(path)), sql_(ranking_statements(SqlDialect{'?'})) {
        check_writable(path_);
        auto c = std::make_unique<Connection>(path_, true);
        migrate(*c);
        idle_.push_back(std::move(c));
    }

    Added add(const NewEntry& n) override {
        check_storable(n);
        check_writable(path_);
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
            Query q(*c, sql_.by_key);
            q.bind(1, n.key);
            if (!q.step()) throw std::runtime_error("world table: the entry just added is not there");
            a.entry = q.ranked_entry();
        }
        t.commit();
        return a;
    }

    std::vector<Entry> top(long count, long offset) override {
        Lease c(*this);
        std::vector<Entry> out;
        Query q(*c, sql_.top);
        q.bind(1, count).bind(2, offset);
        while (q.step()) out.push_back(q.ranked_entry());
        rank_page(out, offset);
        return out;
    }

    std::optional<Entry> find(long id) override {
        Lease c(*this);
        Query q(*c, sql_.find);
        q.bind(1, id);
        if (!q.step()) return std::nullopt;
        return q.ranked_entry();
    }

    std::optional<Entry> find_key(const std::string& key) override {
        Lease c(*this);
        Query q(*c, sql_.by_key);
        q.bind(1, key);
        if (!q.step()) return std::nullopt;
        return q.ranked_entry();
    }

    std::vector<Entry> top_of_day(const std::string& day, long count) override {
        Lease c(*this);
        std::vector<Entry> out;
        Query q(*c, std::string("SELECT ") + entry_columns +
                        ", rank() OVER (ORDER BY score DESC, rounds DESC) FROM entries WHERE stale = 0 AND day = ?1"
                        " ORDER BY score DESC, rounds DESC, id LIMIT ?2");
        q.bind(1, day).bind(2, count);
        while (q.step()) out.push_back(q.ranked_entry());
        return out;
    }

    std::string start_key(const std::string& fresh) override {
        check_writable(path_);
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
        check_writable(path_);
        Lease c(*this);
        Query q(*c, "INSERT INTO used_starts (id, used) VALUES (?1, ?2) ON CONFLICT (id) DO NOTHING");
        q.bind(1, id).bind(2, when);
        q.step();
        return sqlite3_changes(c->db()) == 1;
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
        std::vector<Entry> out;
        Query q(*c, sql_.all);
        while (q.step()) out.push_back(q.ranked_entry());
        return out;
    }

    bool remove(long id) override {
        check_writable(path_);
        Lease c(*this);
        Query q(*c, "DELETE FROM entries WHERE id = ?1");
        q.bind(1, id);
        q.step();
        return sqlite3_changes(c->db()) == 1;
    }

    bool set_stale(long id, bool stale) override {
        check_writable(path_);
        Lease c(*this);
        Query q(*c, "UPDATE entries SET stale = ?2 WHERE id = ?1");
        q.bind(1, id).bind(2, stale ? 1L : 0L);
        q.step();
        return sqlite3_changes(c->db()) == 1;
    }

    long count() override {
        Lease c(*this);
        Query q(*c, sql_.count);
        q.step();
        return q.integer(0);
    }

    int schema_version() override {
        Lease c(*this);
        return version(*c);
    }

private:
    // A connection taken from the idle ones (or a new one) for one call. A
    // connection whose file was removed or replaced is closed, and the call
    // fails with the reason rather than writing where nothing will keep it.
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
            if (c_ && c_->moved()) {
                // Every connection has the old file open: a file put in its
                // place (a backup restored) is opened anew, a path that
                // names none fails the call.
                c_.reset();
                std::lock_guard lock(s_.mutex_);
                s_.idle_.clear();
            }
            if (!c_) c_ = std::make_unique<Connection>(s_.path_, false);
        }
        ~Lease() {
            std::lock_guard lock(s_.mutex_);
            s_.idle_.push_back(std::move(c_));
        }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        Connection& operator*() { return *c_; }
        Connection* operator->() { return c_.get(); }

    private:
        SqliteStore& s_;
        std::unique_ptr<Connection> c_;
    };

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
    const RankingStatements sql_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<Connection>> idle_;
};

}  // namespace

std::unique_ptr<Store> open_sqlite_store(const std::string& path) { return std::make_unique<SqliteStore>(path); }

namespace {

// A connection of its own for a backup or a restore, closed at the end.
class Handle {
public:
    Handle(const std::string& path, int flags, const std::string& what) : path_(path) {
        if (sqlite3_open_v2(path.c_str(), &db_, flags | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
            const std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
            const int code = db_ ? sqlite3_extended_errcode(db_) : SQLITE_NOMEM;
            const int system_errno = db_ ? sqlite3_system_errno(db_) : 0;
            sqlite3_close(db_);
            db_ = nullptr;
            fail_code(code, system_errno, "cannot open " + what + " " + path, message, path);
        }
        sqlite3_extended_result_codes(db_, 1);
        sqlite3_busy_timeout(db_, busy_timeout_ms);
    }
    ~Handle() { sqlite3_close(db_); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    sqlite3* db() const { return db_; }

    // The first column of the first row of a statement, as text; nothing
    // when there is no row.
    std::optional<std::string> value(const char* sql) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db_, sql, -1, &st, nullptr) != SQLITE_OK) return std::nullopt;
        std::optional<std::string> out;
        if (sqlite3_step(st) == SQLITE_ROW)
            if (const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, 0))) out = p;
        sqlite3_finalize(st);
        return out;
    }
    void exec(const char* sql) {
        if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) fail(db_, path_);
    }

    // Whether this is a world table this program can read, whole; the
    // entries it holds. Throws with the reason otherwise.
    long check_table(const std::string& what) {
        const auto version = value("SELECT version FROM schema_version");
        if (!version) throw std::runtime_error(what + " " + path_ + " is not a world table");
        if (std::stoi(*version) > current_schema_version)
            throw std::runtime_error(what + " " + path_ + " has schema version " + *version +
                                     ", newer than this one's " + std::to_string(current_schema_version));
        const auto check = value("PRAGMA quick_check");
        if (check != "ok")
            throw std::runtime_error(what + " " + path_ + " is damaged: " + check.value_or("unreadable"));
        const auto entries = value("SELECT count(*) FROM entries");
        if (!entries) throw std::runtime_error(what + " " + path_ + " is not a world table (no entries)");
        return std::stol(*entries);
    }

private:
    std::string path_;
    sqlite3* db_ = nullptr;
};

// Copies `from` into `to` whole, in one step (one read of the source as it
// stands, one transaction on the destination).
void copy_database(Handle& from, Handle& to, const std::string& what) {
    sqlite3_backup* b = sqlite3_backup_init(to.db(), "main", from.db(), "main");
    if (!b) fail(to.db(), what);
    const int step = sqlite3_backup_step(b, -1);
    const int finish = sqlite3_backup_finish(b);
    if (step != SQLITE_DONE) fail(to.db(), what);
    if (finish != SQLITE_OK) fail(to.db(), what);
}

void sync_path(const std::string& path, int flags, const std::string& what) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
        const int e = errno;
        if (fd >= 0) ::close(fd);
        throw std::runtime_error("cannot put " + what + " " + path + " on the disk: " + std::strerror(e));
    }
    ::close(fd);
}

}  // namespace

long backup_sqlite_store(const std::string& path, const std::string& file) {
    Handle from(path, SQLITE_OPEN_READWRITE, "the world table");
    from.check_table("the world table");
    const std::filesystem::path target = std::filesystem::absolute(file);
    std::string partial = target.string() + ".partial-XXXXXX";
    const int fd = ::mkstemp(partial.data());
    if (fd < 0) throw std::runtime_error("cannot write the backup " + file + ": " + std::strerror(errno));
    ::close(fd);
    try {
        long entries = 0;
        {
            Handle to(partial, SQLITE_OPEN_READWRITE, "the backup");
            copy_database(from, to, "the backup " + file);
            to.exec("PRAGMA journal_mode=DELETE");
            entries = to.check_table("the backup");
        }
        sync_path(partial, O_RDONLY, "the backup");
        if (::rename(partial.c_str(), target.c_str()) != 0)
            throw std::runtime_error("cannot write the backup " + file + ": " + std::strerror(errno));
        sync_path(target.parent_path().string(), O_RDONLY | O_DIRECTORY, "the folder of the backup");
        return entries;
    } catch (...) {
        ::unlink(partial.c_str());
        throw;
    }
}

long restore_sqlite_store(const std::string& path, const std::string& file) {
    if (::access(file.c_str(), R_OK) != 0)
        throw std::runtime_error("cannot read the backup " + file + ": " + std::strerror(errno));
    Handle from(file, SQLITE_OPEN_READONLY, "the backup");
    from.check_table("the backup");
    check_writable(path);
    Handle to(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, "the world table");
    to.exec("PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL");
    copy_database(from, to, "the world table " + path);
    return to.check_table("the world table");
}

}  // namespace kupra2::world
