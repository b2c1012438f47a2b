// The PostgreSQL store against a real cluster of its own (with_pg.sh starts
// it): several stores on one database, and the database stopped, killed and
// started again under them.
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "store_url.h"
#include "world/pg_store.h"

namespace kupra2::world {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

NewEntry entry(const std::string& key, long score) {
    NewEntry n;
    n.key = key;
    n.replay.log = "# log " + key + "\n";
    n.result = {score, 1, "ＡＢＣ", "2026-12-20", "browser"};
    n.received = "2026-12-21T09:00:00Z";
    return n;
}

// A world-engines command on the cluster with_pg.sh started:
// "world-engines WHAT DIR ARGS".
void cluster(const std::string& what, const std::string& args = "") {
    const char* dir = std::getenv("KUPRA2_PG_DIR");
    const char* script = std::getenv("KUPRA2_WORLD_ENGINES");
    ASSERT_TRUE(dir && script) << "run under with_pg.sh: no cluster to act on";
    const std::string command = std::string(script) + " " + what + " " + dir + " " + args;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

class PgStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(std::getenv("KUPRA2_TEST_STORE")) << "run under with_pg.sh";
        url_ = testing::test_store_url(::testing::UnitTest::GetInstance()->current_test_info()->name(), dir_.path());
    }
    testing::ScratchDir dir_{"pg"};
    std::string url_;
};

TEST_F(PgStoreTest, StoresOnOneDatabaseTakingOneReplayAtOnceMakeOneEntry) {
    // Each store has its own pool, as each server has: the database alone
    // keeps them from making two entries of one replay.
    constexpr int stores = 8;
    std::vector<std::unique_ptr<Store>> s;
    for (int i = 0; i < stores; ++i) s.push_back(open_pg_store(url_));
    for (int round = 0; round < 20; ++round) {
        const std::string key = "race" + std::to_string(round);
        std::barrier start(stores);
        std::vector<Store::Added> added(stores);
        std::vector<std::thread> threads;
        for (int i = 0; i < stores; ++i)
            threads.emplace_back([&, i] {
                start.arrive_and_wait();
                added[i] = s[i]->add(entry(key, 100 + round));
            });
        for (auto& t : threads) t.join();
        int created = 0;
        for (const auto& a : added) {
            created += a.created;
            EXPECT_EQ(a.entry.id, added[0].entry.id) << key;
            EXPECT_EQ(a.entry.result.score, 100 + round);
        }
        EXPECT_EQ(created, 1) << key;
    }
    EXPECT_EQ(s[0]->count(), 20);
}

TEST_F(PgStoreTest, ALaterSchemaIsRefused) {
    open_pg_store(url_)->add(entry("a", 1));
    const std::string database = url_.substr(url_.rfind('/') + 1);
    cluster("pg-sql", "'UPDATE schema_version SET version = 99' " + database);
    try {
        open_pg_store(url_);
        FAIL() << "a later schema was opened";
    } catch (const StoreUnavailable& e) {
        FAIL() << e.what();
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("schema version 99"), std::string::npos) << e.what();
    }
}

TEST_F(PgStoreTest, NoDatabaseThereIsUnavailableAtOnce) {
    // A port nothing listens on: the server cannot start on it, and says why.
    EXPECT_THROW(open_pg_store("postgresql://kupra2@127.0.0.1:1/none"), StoreUnavailable);
}

// The database gone under a store in use, as an operator stops it and as a
// crash ends it: every call meanwhile fails at once (none waits for the
// database), the store finds the database again by itself, and every entry
// it acknowledged is there.
struct Outage {
    const char* name;
    const char* stop;
};
class PgOutageTest : public PgStoreTest, public ::testing::WithParamInterface<Outage> {};

TEST_P(PgOutageTest, CallsFailAtOnceAndTheStoreComesBackWithEveryEntry) {
    auto store = open_pg_store(url_);
    std::vector<long> acknowledged;
    for (int i = 0; i < 20; ++i) acknowledged.push_back(store->add(entry("before" + std::to_string(i), i)).entry.id);

    // Clients keep at it through the outage, from several threads.
    std::atomic<bool> done{false};
    std::atomic<int> failed{0};
    std::atomic<long> slowest_failure_ms{0};
    std::mutex m;
    std::vector<std::thread> clients;
    for (int c = 0; c < 4; ++c)
        clients.emplace_back([&, c] {
            for (int i = 0; !done; ++i) {
                const auto t0 = Clock::now();
                try {
                    const auto a = store->add(entry("during" + std::to_string(c) + "_" + std::to_string(i), 5));
                    std::lock_guard lock(m);
                    acknowledged.push_back(a.entry.id);
                } catch (const StoreUnavailable&) {
                    ++failed;
                    const long ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
                    for (long seen = slowest_failure_ms;
                         ms > seen && !slowest_failure_ms.compare_exchange_weak(seen, ms);) {
                    }
                }
                std::this_thread::sleep_for(5ms);
            }
        });
    std::this_thread::sleep_for(200ms);
    cluster(GetParam().stop);
    // Down: a read fails at once too.
    for (int i = 0; i < 10; ++i) {
        const auto t0 = Clock::now();
        EXPECT_THROW(store->top(10, 0), StoreUnavailable);
        EXPECT_LT(Clock::now() - t0, 1s);
        std::this_thread::sleep_for(20ms);
    }
    cluster("pg-start", "> /dev/null");
    // Back: the store finds it without being told.
    const auto back = Clock::now() + 30s;
    bool answered = false;
    while (!answered && Clock::now() < back) {
        try {
            store->count();
            answered = true;
        } catch (const StoreUnavailable&) {
            std::this_thread::sleep_for(50ms);
        }
    }
    EXPECT_TRUE(answered) << "the store did not find the database again";
    std::this_thread::sleep_for(300ms);
    done = true;
    for (auto& t : clients) t.join();
    EXPECT_GT(failed, 0) << "no call met the outage";
    // Every refusal came within a second: no call waited for the database.
    EXPECT_LT(slowest_failure_ms, 1000);
    for (long id : acknowledged) EXPECT_TRUE(store->find(id)) << "acknowledged entry " << id << " lost";
    EXPECT_TRUE(store->add(entry("after", 1)).created);
}

INSTANTIATE_TEST_SUITE_P(Outages, PgOutageTest,
                         ::testing::Values(Outage{"Stopped", "pg-stop"}, Outage{"Killed", "pg-kill"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kupra2::world
