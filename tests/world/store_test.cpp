// The store behind the world table, through its interface: whichever store
// the test is given (see store_url.h) must keep these.
#include <gtest/gtest.h>

#include <sqlite3.h>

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

// SQLite's own file: its journal mode, and a file from a later version of
// the server refused rather than misread.
TEST(SqliteStoreTest, WriteAheadLogAndALaterSchemaRefused) {
    ScratchDir dir("sqlite");
    const std::string path = (dir.path() / "world.db").string();
    // The temporary store is gone at the end of this statement, before the raw connection below
    // opens the file.
    open_store(path)->add(entry("a", 1, 1));
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &st, nullptr);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    // Write-ahead mode is recorded in the database file, so a separate connection sees it too.
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "wal");
    // sqlite3_close refuses to close a connection that still has an unfinalized statement.
    sqlite3_finalize(st);
    sqlite3_exec(db, "UPDATE schema_version SET version = 99", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    try {
        open_store("sqlite:" + path);
        FAIL() << "a later schema was opened";
    } catch (const std::runtime_error& e) {
        // Checking for the version in the message tells this refusal from any other failure to
        // open.
        EXPECT_NE(std::string(e.what()).find("schema version 99"), std::string::npos) << e.what();
    }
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
