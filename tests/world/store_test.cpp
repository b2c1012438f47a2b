// The store behind the world table, through its interface: whichever store
// the test is given (see store_url.h) must keep these.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>

#include "immutable_file.h"
#include "store_url.h"
#include "world/store.h"

namespace kupra2::world {
namespace {

using testing::ScratchDir;

// Tests what the world table needs of a store: adding, ranking, marking stale, removing and
// reopening. The fixture opens a store under a URL of the test's own, and entry() builds
// submissions that differ in key, score, rounds and name while the dates stay fixed. Ids and ranks
// come back from the store, so the tests compare against the returned entries. The last two tests
// bypass the fixture and work on a SQLite file directly.
NewEntry entry(const std::string& key, long score, int rounds, const std::string& name = "ＡＢＣ") {
    NewEntry n;
    n.key = key;
    n.replay.log = "# log " + key + "\nenter\n";
    // The explicit length of 7 keeps the leading NUL; built from the bare literal, the string
    // would end there and be empty.
    n.replay.table = std::string("\0\x01table", 7);
    n.result = {score, rounds, name, "2026-12-20", "window"};
    n.received = "2026-12-21T09:00:00Z";
    return n;
}

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The test's name goes into the URL, so tests run against one database server do not see
        // each other's entries.
        url_ = testing::test_store_url(::testing::UnitTest::GetInstance()->current_test_info()->name(), dir_.path());
        store_ = open_store(url_);
    }
    // Declared before store_, hence destroyed after it: the store is closed before its folder is
    // deleted.
    ScratchDir dir_{"store"};
    std::string url_;
    std::unique_ptr<Store> store_;
};

TEST_F(StoreTest, AnEntryComesBackAsItWentIn) {
    const Store::Added a = store_->add(entry("k1", 1234, 3));
    EXPECT_TRUE(a.created);
    EXPECT_GT(a.entry.id, 0);
    EXPECT_EQ(a.entry.rank, 1);
    EXPECT_EQ(a.entry.result.score, 1234);
    EXPECT_EQ(a.entry.result.rounds, 3);
    EXPECT_EQ(a.entry.result.name, "ＡＢＣ");
    EXPECT_EQ(a.entry.result.date, "2026-12-20");
    EXPECT_EQ(a.entry.result.source, "window");
    EXPECT_EQ(a.entry.received, "2026-12-21T09:00:00Z");
    const auto r = store_->replay(a.entry.id);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->log, "# log k1\nenter\n");
    ASSERT_TRUE(r->table);
    EXPECT_EQ(*r->table, std::string("\0\x01table", 7));  // bytes, NUL and all

    NewEntry no_table = entry("k2", 5, 1);
    no_table.replay.table.reset();
    const auto b = store_->add(no_table);
    // Two kinds of absence are told apart: a known entry without a table gives a replay whose
    // table is empty, an unknown id gives no replay at all.
    EXPECT_FALSE(store_->replay(b.entry.id)->table);
    EXPECT_FALSE(store_->replay(b.entry.id + 1000));
    EXPECT_FALSE(store_->find(b.entry.id + 1000));
}

TEST_F(StoreTest, TheSameReplayTwiceIsOneEntry) {
    const auto a = store_->add(entry("same", 100, 1));
    NewEntry again = entry("same", 999, 9, "ＺＺＺ");  // whatever it claims, the key decides
    const auto b = store_->add(again);
    EXPECT_TRUE(a.created);
    EXPECT_FALSE(b.created);
    EXPECT_EQ(b.entry.id, a.entry.id);
    EXPECT_EQ(b.entry.result.score, 100);
    EXPECT_EQ(store_->count(), 1);
}

TEST_F(StoreTest, RanksByScoreThenRoundsAndTiesShareARank) {
    store_->add(entry("a", 500, 2));
    store_->add(entry("b", 900, 1));
    store_->add(entry("c", 500, 2));  // ties with a, listed after it
    store_->add(entry("d", 500, 4));
    store_->add(entry("e", 10, 1));
    const auto all = store_->top(10, 0);
    ASSERT_EQ(all.size(), 5u);
    // Score and rank in listing order. At 500 points d leads with 4 rounds against 2; a and c
    // share rank 3, and e comes fifth because four entries are better.
    const std::vector<std::pair<long, long>> want = {{900, 1}, {500, 2}, {500, 3}, {500, 3}, {10, 5}};
    for (std::size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i].result.score, want[i].first) << i;
        EXPECT_EQ(all[i].rank, want[i].second) << i;
    }
    // Within a tie the earlier entry, with the lower id, is listed first.
    EXPECT_LT(all[2].id, all[3].id);
    EXPECT_EQ(all[1].result.rounds, 4);

    // A page that starts inside a tie keeps the tie's rank.
    const auto page = store_->top(2, 3);
    // Skipping three entries (b, d, a) leaves c and e. The rank must count the whole table, not
    // the page.
    ASSERT_EQ(page.size(), 2u);
    EXPECT_EQ(page[0].rank, 3);
    EXPECT_EQ(page[1].rank, 5);
    EXPECT_TRUE(store_->top(10, 5).empty());
    EXPECT_EQ(store_->find(all[3].id)->rank, 3);
}

// Every page, every entry found and the whole list rank as the rule says
// (score, then rounds, highest first; ties share the rank of the first of
// them, the earlier entry listed first; stale entries unranked), on a table
// of ties, stale entries and entries past the first page.
TEST_F(StoreTest, EveryPageRanksAsTheRuleSays) {
    const std::vector<std::pair<long, int>> results = {
        {500, 2}, {900, 1}, {500, 2}, {500, 4}, {10, 1},  {900, 1}, {500, 2}, {0, 0},
        {500, 3}, {900, 2}, {10, 1},  {10, 1},  {500, 2}, {77, 9},  {900, 1}, {0, 0},
    };
    const std::vector<std::size_t> stale = {2, 9, 15};
    std::vector<Entry> added;
    for (std::size_t i = 0; i < results.size(); ++i)
        added.push_back(store_->add(entry("r" + std::to_string(i), results[i].first, results[i].second)).entry);
    for (std::size_t i : stale) ASSERT_TRUE(store_->set_stale(added[i].id, true));

    // The rule, worked out here: the ranked entries in order, each ranked
    // 1 + those strictly ahead.
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < results.size(); ++i)
        if (std::find(stale.begin(), stale.end(), i) == stale.end()) order.push_back(i);
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return results[a] > results[b]; });
    std::map<long, long> rank;  // by id
    for (std::size_t i : order) {
        long ahead = 0;
        for (std::size_t j : order) ahead += results[j] > results[i];
        rank[added[i].id] = ahead + 1;
    }

    const long ranked = static_cast<long>(order.size());
    EXPECT_EQ(store_->count(), ranked);
    for (long count : {1L, 3L, 7L, 100L})
        for (long offset = 0; offset <= ranked; ++offset) {
            const auto page = store_->top(count, offset);
            ASSERT_EQ(static_cast<long>(page.size()), std::min(count, ranked - offset)) << count << "@" << offset;
            for (std::size_t k = 0; k < page.size(); ++k) {
                const std::size_t want = order[static_cast<std::size_t>(offset) + k];
                EXPECT_EQ(page[k].id, added[want].id) << count << "@" << offset << " row " << k;
                EXPECT_EQ(page[k].rank, rank[added[want].id]) << count << "@" << offset << " row " << k;
            }
        }
    const auto all = store_->all();
    ASSERT_EQ(all.size(), results.size());
    for (std::size_t i = 0; i < results.size(); ++i) {
        const bool is_stale = std::find(stale.begin(), stale.end(), i) != stale.end();
        const long want = is_stale ? 0 : rank[added[i].id];
        EXPECT_EQ(all[i].id, added[i].id);
        EXPECT_EQ(all[i].stale, is_stale) << i;
        EXPECT_EQ(all[i].rank, want) << i;
        EXPECT_EQ(store_->find(added[i].id)->rank, want) << i;
    }
    // The same replay again is given its entry with the rank it has now.
    EXPECT_EQ(store_->add(entry("r4", 10, 1)).entry.rank, rank[added[4].id]);
}

// What no replay of the game could make is refused, with the reason,
// before the store keeps anything of it: the stores keep the same.
TEST_F(StoreTest, ALogWithBytesNoLogHoldsOrADayThatIsNoneIsRefused) {
    struct Case {
        const char* what;
        std::string log;
        std::string date;
        const char* reason;  // nullptr: kept, byte for byte
    };
    const std::string line = "enter\n";
    const std::vector<Case> cases = {
        {"a NUL", line + std::string("# a\0b\n", 7) + line, "2026-12-20", "control byte 0x00"},
        {"a NUL at the end", line + std::string(1, '\0'), "2026-12-20", "control byte 0x00"},
        {"a tab", line + "#\tx\n", "2026-12-20", "control byte 0x09"},
        {"a lone CR", line + "# a\rb\n", "2026-12-20", "control byte 0x0D"},
        {"DEL", line + "# \x7f\n", "2026-12-20", "control byte 0x7F"},
        {"a C1 control in UTF-8", line + "# \xc2\x85\n", "2026-12-20", "control character (U+0085)"},
        {"a byte that is no UTF-8", line + "# \xff\n", "2026-12-20", "not UTF-8"},
        {"UTF-8 cut short", line + "# \xef\xbc", "2026-12-20", "not UTF-8"},
        {"a year 0", line, "0000-01-01", "not a day of the calendar"},
        {"February 31", line, "1900-02-31", "not a day of the calendar"},
        {"February 29 of a common year", line, "2026-02-29", "not a day of the calendar"},
        {"a month 13", line, "2026-13-01", "not a day of the calendar"},
        {"CR LF lines, a name in UTF-8", "enter\r\n#: name \xef\xbc\xa1\r\n", "2024-02-29", nullptr},
        {"the first day", line, "0001-01-01", nullptr},
    };
    int n = 0;
    long kept = 0;
    for (const Case& c : cases) {
        NewEntry e = entry("bytes" + std::to_string(++n), 100, 1);
        e.replay.log = c.log;
        e.result.date = c.date;
        if (c.reason) {
            try {
                store_->add(e);
                ADD_FAILURE() << c.what << ": stored";
            } catch (const std::invalid_argument& error) {
                EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos)
                    << c.what << ": " << error.what();
            }
        } else {
            const auto a = store_->add(e);
            ++kept;
            EXPECT_EQ(store_->replay(a.entry.id)->log, c.log) << c.what;
            EXPECT_EQ(a.entry.result.date, c.date) << c.what;
        }
        EXPECT_EQ(static_cast<long>(store_->all().size()), kept) << c.what;
    }
}

TEST_F(StoreTest, StaleEntriesAreKeptButNotRanked) {
    const auto a = store_->add(entry("a", 900, 1));
    const auto b = store_->add(entry("b", 500, 1));
    EXPECT_TRUE(store_->set_stale(a.entry.id, true));
    // The count leaves out stale entries, although the row is still stored.
    EXPECT_EQ(store_->count(), 1);
    const auto top = store_->top(10, 0);
    ASSERT_EQ(top.size(), 1u);
    EXPECT_EQ(top[0].id, b.entry.id);
    EXPECT_EQ(top[0].rank, 1);
    const auto all = store_->all();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_TRUE(all[0].stale);
    // Ranks start at 1, so 0 stands for unranked.
    EXPECT_EQ(all[0].rank, 0);
    EXPECT_TRUE(store_->set_stale(a.entry.id, false));
    EXPECT_EQ(store_->top(10, 0)[0].id, a.entry.id);
    EXPECT_FALSE(store_->set_stale(a.entry.id + 1000, true));
}

TEST_F(StoreTest, RemovedIsGone) {
    const auto a = store_->add(entry("a", 900, 1));
    EXPECT_TRUE(store_->remove(a.entry.id));
    EXPECT_FALSE(store_->remove(a.entry.id));
    EXPECT_FALSE(store_->find(a.entry.id));
    EXPECT_EQ(store_->count(), 0);
    // The replay may come again once its entry is removed.
    EXPECT_TRUE(store_->add(entry("a", 900, 1)).created);
}

TEST_F(StoreTest, EntriesOutliveTheStoreObjectAndTheSchemaIsCurrent) {
    const auto a = store_->add(entry("a", 77, 1));
    // Destroys the old store first; the assignment alone would open the new one while the old was
    // still alive.
    store_.reset();
    store_ = open_store(url_);
    EXPECT_EQ(store_->schema_version(), current_schema_version);
    ASSERT_TRUE(store_->find(a.entry.id));
    EXPECT_EQ(store_->find(a.entry.id)->result.score, 77);
}

std::string journal_mode(const std::string& path) {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &st, nullptr);
    EXPECT_EQ(sqlite3_step(st), SQLITE_ROW);
    std::string mode = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
    sqlite3_close(db);
    return mode;
}

// SQLite's own file: a rollback journal, so that no file of the table is
// mapped into memory (the write-ahead log's index is), a file an earlier
// server left in write-ahead mode turned back, and a file from a later
// version of the server refused rather than misread.
TEST(SqliteStoreTest, ARollbackJournalAndALaterSchemaRefused) {
    ScratchDir dir("sqlite");
    const std::string path = (dir.path() / "world.db").string();
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        sqlite3_exec(db, "PRAGMA journal_mode=WAL; CREATE TABLE earlier (x)", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    ASSERT_EQ(journal_mode(path), "wal");
    {
        const auto store = open_store(path);
        store->add(entry("a", 1, 1));
        EXPECT_FALSE(std::filesystem::exists(path + "-shm"));
        EXPECT_FALSE(std::filesystem::exists(path + "-wal"));
    }
    EXPECT_EQ(journal_mode(path), "delete");
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    sqlite3_exec(db, "UPDATE schema_version SET version = 99", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    try {
        open_store("sqlite:" + path);
        FAIL() << "a later schema was opened";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("schema version 99"), std::string::npos) << e.what();
    }
}

// The lines of this process's memory map that name a file of the table.
std::vector<std::string> mapped(const std::string& path) {
    std::ifstream maps("/proc/self/maps");
    std::vector<std::string> out;
    for (std::string line; std::getline(maps, line);)
        if (line.find(path) != std::string::npos) out.push_back(line);
    return out;
}

std::string fault_of(const std::function<void()>& call) {
    try {
        call();
    } catch (const StoreUnavailable& e) {
        return e.what();
    } catch (const std::exception& e) {
        return std::string("not StoreUnavailable: ") + e.what();
    }
    return "no fault";
}

// A file of the table made immutable under an open store: no part of it is
// mapped into memory (a write through such a mapping ends the process with
// SIGBUS), a change fails with the reason, reads go on, and the store works
// again once the file is writable.
TEST(SqliteStoreTest, AnImmutableFileFailsChangesWithTheReason) {
    ScratchDir dir("sqlite");
    const std::string path = (dir.path() / "world.db").string();
    auto store = open_store(path);
    store->add(entry("a", 900, 1));
    store->top(10, 0);
    EXPECT_EQ(mapped(path), std::vector<std::string>{});
    ::sync();  // the file's pages clean, as the kernel leaves them in time
    testing::ImmutableFile frozen(path);
    if (frozen.how().empty())
        GTEST_SKIP() << "this file system can make " << path << " neither immutable nor read-only";
    std::cout << "the file made " << frozen.how() << "\n";

    const std::string added = fault_of([&] { store->add(entry("b", 800, 1)); });
    EXPECT_NE(added.find("cannot be written"), std::string::npos) << added;
    EXPECT_NE(fault_of([&] { store->set_stale(1, true); }).find("cannot be written"), std::string::npos);
    ASSERT_EQ(store->top(10, 0).size(), 1u);
    EXPECT_EQ(store->count(), 1);
    const std::string reopened = fault_of([&] { open_store(path); });
    EXPECT_NE(reopened.find(path), std::string::npos) << reopened;
    EXPECT_NE(reopened.find("cannot be written"), std::string::npos) << reopened;

    frozen.release();
    EXPECT_TRUE(store->add(entry("b", 800, 1)).created);
    EXPECT_EQ(store->count(), 2);
}

// The file removed under an open store: the next calls say so rather than
// write into a file no one will find, or make an empty one. Another file
// put in its place (a backup restored) is the one the calls go to.
TEST(SqliteStoreTest, AFileRemovedUnderTheStoreIsFoundAtTheNextCallAndOneInItsPlaceIsUsed) {
    ScratchDir dir("sqlite");
    const std::string path = (dir.path() / "world.db").string();
    auto store = open_store(path);
    store->add(entry("a", 900, 1));
    const std::string kept = (dir.path() / "kept.db").string();
    std::filesystem::rename(path, kept);
    for (const auto& call : std::vector<std::function<void()>>{[&] { store->add(entry("b", 800, 1)); },
                                                               [&] { store->top(10, 0); }, [&] { store->find(1); }}) {
        const std::string fault = fault_of(call);
        EXPECT_NE(fault.find("moved or removed"), std::string::npos) << fault;
    }
    EXPECT_FALSE(std::filesystem::exists(path));

    {
        auto other = open_store(path);
        other->add(entry("other", 5, 1));
    }
    const auto top = store->top(10, 0);
    ASSERT_EQ(top.size(), 1u);
    EXPECT_EQ(top[0].result.score, 5);
    EXPECT_TRUE(store->add(entry("b", 800, 1)).created);
    EXPECT_EQ(open_store(path)->count(), 2);
    EXPECT_EQ(open_store(kept)->count(), 1);  // the first file holds what it held
}

TEST(SqliteStoreTest, AFileThatIsNoDatabaseIsAClearError) {
    ScratchDir dir("sqlite");
    const auto path = dir.path() / "world.db";
    FILE* f = std::fopen(path.c_str(), "w");
    std::fputs("not a database, only words, long enough to be read as a header by the engine itself\n", f);
    // Closing flushes the buffered text to disk before the store reads the file.
    std::fclose(f);
    EXPECT_THROW(open_store(path.string()), std::runtime_error);
    // SQLite can create a missing file but not a missing folder.
    EXPECT_THROW(open_store((dir.path() / "no-such-folder" / "world.db").string()), std::runtime_error);
}

}  // namespace
}  // namespace kupra2::world
