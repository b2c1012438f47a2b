// Several kupra2-server processes on one PostgreSQL database, behind nginx
// with the shipped sample configuration: the real engines, started by
// with_pg.sh and world-engines on 127.0.0.1. Servers race for one replay, a
// server is killed under a stream of submissions, and the database is
// stopped and started again under clients.
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <cstdio>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>

#include "game_logs.h"
#include "store_url.h"
#include "world_server.h"

#ifndef KUPRA2_SERVER
#error "KUPRA2_SERVER must name the kupra2-server binary"
#endif

namespace kupra2::world {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::ScratchDir;
using testing::ServerProcess;
using testing::submission;

json body_of(const httplib::Result& r) { return json::parse(r->body, nullptr, false); }

// Distinct placing games (the same round, a name of each one's own), played
// once for every test, several at a time.
const std::vector<std::string>& bodies() {
    static ScratchDir dir("pg-games");
    static const std::vector<std::string> all = [] {
        constexpr int count = 24;
        std::vector<std::string> out(count);
        std::vector<std::thread> players;
        std::atomic<int> next{0};
        std::mutex failed_m;
        std::string failed;
        for (int t = 0; t < 6; ++t)
            players.emplace_back([&] {
                for (int i; (i = next++) < count;) {
                    try {
                        const auto keys = testing::placing_keys({i % 26, (i / 26) % 26, 7, 3});
                        out[i] = submission(testing::play_game(dir.path(), "g" + std::to_string(i), keys).log);
                    } catch (const std::exception& e) {
                        std::lock_guard lock(failed_m);
                        failed = e.what();
                    }
                }
            });
        for (auto& p : players) p.join();
        if (!failed.empty()) throw std::runtime_error(failed);
        return out;
    }();
    return all;
}

// A world-engines command on the cluster's folder: its standard output.
std::string engines(const std::string& what, const std::string& args = "") {
    const char* dir = std::getenv("KUPRA2_PG_DIR");
    const char* script = std::getenv("KUPRA2_WORLD_ENGINES");
    if (!dir || !script) throw std::runtime_error("run under with_pg.sh: no cluster to act on");
    const std::string command = std::string(script) + " " + what + " " + dir + " " + args;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) throw std::runtime_error("cannot run " + command);
    std::string out;
    char buf[256];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    if (::pclose(p) != 0) throw std::runtime_error(command + " failed");
    return out;
}

class PgServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(std::getenv("KUPRA2_TEST_STORE")) << "run under with_pg.sh";
        url_ = testing::test_store_url(::testing::UnitTest::GetInstance()->current_test_info()->name(), dir_.path());
        ASSERT_FALSE(bodies().empty());
    }
    void TearDown() override {
        if (nginx_port_) engines("nginx-stop");
    }
    std::unique_ptr<ServerProcess> start() {
        return std::make_unique<ServerProcess>(
            dir_.path(), url_, std::vector<std::string>{"--behind-proxy", "--rate", "1000000", "--burst", "1000000"});
    }
    // nginx in front of the servers, from the shipped sample configuration.
    int nginx(const std::vector<const ServerProcess*>& servers) {
        std::filesystem::create_directories(dir_.path() / "site");
        std::string ports;
        for (const auto* s : servers) ports += " " + std::to_string(s->port());
        nginx_port_ = std::stoi(engines("nginx-start", (dir_.path() / "site").string() + ports));
        return nginx_port_;
    }
    std::unique_ptr<httplib::Client> client(int port, int timeout_seconds = 10) {
        auto c = std::make_unique<httplib::Client>("127.0.0.1", port);
        c->set_read_timeout(timeout_seconds, 0);
        c->set_connection_timeout(2, 0);
        return c;
    }
    // Every ranked entry, by id.
    std::map<long, json> listed(int port) {
        std::map<long, json> out;
        auto c = client(port);
        for (long offset = 0;; offset += 100) {
            const auto r = c->Get("/api/entries?top=100&offset=" + std::to_string(offset));
            if (!r || r->status != 200) throw std::runtime_error("the list is not there");
            const json page = body_of(r)["entries"];
            for (const auto& e : page) out[e["id"].get<long>()] = e;
            if (page.size() < 100) return out;
        }
    }

    ScratchDir dir_{"pg-server"};
    // The servers' replay directories, in the test's own.
    ProcessesTmpdir tmpdir_{dir_.path() / "tmp"};
    std::string url_;
    int nginx_port_ = 0;
};

TEST_F(PgServerTest, TwoServersTakingOneReplayAtOnceMakeOneEntry) {
    auto a = start();
    auto b = start();
    const auto& games = bodies();
    constexpr int rounds = 8;
    for (int i = 0; i < rounds; ++i) {
        std::barrier together(2);
        // Each answer's status and body; status 0: none came.
        std::pair<int, std::string> answers[2];
        const auto post = [&](const ServerProcess& s, std::pair<int, std::string>& answer) {
            auto c = s.client();
            together.arrive_and_wait();
            if (const auto r = c->Post("/api/entries", games[i], "application/json")) answer = {r->status, r->body};
        };
        std::thread to_b([&] { post(*b, answers[1]); });
        post(*a, answers[0]);
        to_b.join();
        // One made it, the other found it: 201 and 200, one id.
        std::multiset<int> statuses = {answers[0].first, answers[1].first};
        EXPECT_EQ(statuses, (std::multiset<int>{200, 201})) << answers[0].second << "\n" << answers[1].second;
        EXPECT_EQ(json::parse(answers[0].second, nullptr, false)["id"],
                  json::parse(answers[1].second, nullptr, false)["id"]);
    }
    // Both servers list the same entries, one per game.
    const auto from_a = listed(a->port());
    EXPECT_EQ(from_a.size(), static_cast<std::size_t>(rounds));
    EXPECT_EQ(listed(b->port()), from_a);
}

TEST_F(PgServerTest, AServerKilledBehindNginxLosesNoAcknowledgedEntry) {
    auto a = start();
    auto b = start();
    const int port = nginx({a.get(), b.get()});
    const auto& games = bodies();
    std::mutex m;
    std::map<long, json> acknowledged;
    std::atomic<int> sent{0}, failed{0};
    std::atomic<bool> killed{false};
    std::vector<std::thread> clients;
    // Each client posts its share of the games in turn (again and again: a
    // replay sent twice is acknowledged twice, with the one entry) until it
    // has sent each of them twice more after the kill. A game already
    // entered is answered without being played, so the count is each
    // client's own: a shared one would be used up by the quick answers
    // before a slow client came round to a game the kill had refused.
    const int share = static_cast<int>((games.size() + 3) / 4);
    for (int t = 0; t < 4; ++t)
        clients.emplace_back([&, t] {
            auto c = client(port);
            for (int i = t, after_kill = 0; after_kill < 2 * share; i += 4) {
                const auto r = c->Post("/api/entries", games[i % games.size()], "application/json");
                ++sent;
                if (killed) ++after_kill;
                if (r && (r->status == 201 || r->status == 200)) {
                    std::lock_guard lock(m);
                    acknowledged[body_of(r)["id"].get<long>()] = body_of(r);
                } else {
                    ++failed;
                }
            }
        });
    while (sent < 12) std::this_thread::sleep_for(2ms);
    a->process().signal(SIGKILL);
    killed = true;
    for (auto& t : clients) t.join();
    // nginx sent the rest to the server left; the few that were on the
    // killed one when it died were refused (502), never acknowledged.
    EXPECT_LT(failed, 8 + 4) << "nginx did not move the stream to the server left";
    const auto found = listed(b->port());
    EXPECT_EQ(found.size(), games.size());
    for (const auto& [id, e] : acknowledged) {
        ASSERT_TRUE(found.count(id)) << "acknowledged entry " << id << " is lost";
        EXPECT_EQ(found.at(id)["score"], e["score"]);
        EXPECT_EQ(found.at(id)["name"], e["name"]);
    }
}

TEST_F(PgServerTest, ADatabaseRestartUnderClientsIs503AtOnceAndTheServersReconnect) {
    auto a = start();
    auto b = start();
    const int port = nginx({a.get(), b.get()});
    const auto& games = bodies();
    struct Answer {
        bool read = false;  // a list asked for, not a submission
        int status = 0;     // 0: no answer within the client's 5 s
        Clock::time_point sent, answered;
        long id = 0;
        json entry;
    };
    std::mutex m;
    std::vector<Answer> answers;
    std::atomic<bool> done{false};
    std::vector<std::thread> clients;
    for (int t = 0; t < 4; ++t)
        clients.emplace_back([&, t] {
            auto c = client(port, 5);
            for (int i = t; !done; i += 4) {
                Answer a;
                a.read = t == 3;
                a.sent = Clock::now();
                // Three submitters and a reader.
                const auto r = t == 3 ? c->Get("/api/entries?top=10")
                                      : c->Post("/api/entries", games[i % games.size()], "application/json");
                a.answered = Clock::now();
                a.status = r ? r->status : 0;
                if (r && t != 3 && (a.status == 200 || a.status == 201)) {
                    a.entry = body_of(r);
                    a.id = a.entry["id"].get<long>();
                }
                std::lock_guard lock(m);
                answers.push_back(std::move(a));
                if (!r || a.read) std::this_thread::sleep_for(10ms);
            }
        });
    std::this_thread::sleep_for(400ms);
    engines("pg-stop");
    const auto down = Clock::now();
    // The servers say so to whoever watches their health.
    const auto sick = a->client(5)->Get("/healthz");
    ASSERT_TRUE(sick);
    EXPECT_EQ(sick->status, 503) << sick->body;
    std::this_thread::sleep_for(1500ms);
    const auto up = Clock::now();
    engines("pg-start", "> /dev/null");
    // Both servers find the database again without being told.
    for (const ServerProcess* s : {a.get(), b.get()}) {
        auto c = s->client(5);
        const auto limit = Clock::now() + 30s;
        bool back = false;
        while (!back && Clock::now() < limit) {
            const auto r = c->Get("/api/entries?top=1");
            back = r && r->status == 200;
            if (!back) std::this_thread::sleep_for(50ms);
        }
        EXPECT_TRUE(back) << "server on port " << s->port() << " did not find the database again";
        EXPECT_EQ(c->Get("/healthz")->status, 200);
    }
    std::this_thread::sleep_for(300ms);
    done = true;
    for (auto& t : clients) t.join();

    int during = 0, refused = 0;
    for (const Answer& a : answers) {
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(a.answered - a.sent).count();
        EXPECT_NE(a.status, 0) << "a request hung for " << took << " ms";
        EXPECT_TRUE(a.status == 200 || a.status == 201 || a.status == 503) << a.status;
        if (a.status == 503) {
            ++refused;
            EXPECT_LT(took, 1000) << "a refusal took " << took << " ms";
        }
        // A submission sent and answered while the database was down is
        // refused; a list may come from a cache meanwhile (nginx's, the
        // server's), or be refused as well, but never waits either.
        if (a.sent > down && a.answered < up) {
            if (a.read) {
                EXPECT_LT(took, 1000);
            } else {
                ++during;
                EXPECT_EQ(a.status, 503);
            }
        }
    }
    EXPECT_GT(during, 10) << "too few submissions met the outage";
    EXPECT_GE(refused, during);
    // The stream went on after the outage, and nothing acknowledged is lost.
    const auto found = listed(port);
    std::set<long> acknowledged_after;
    for (const Answer& a : answers) {
        if (!a.id) continue;
        ASSERT_TRUE(found.count(a.id)) << "acknowledged entry " << a.id << " is lost";
        EXPECT_EQ(found.at(a.id)["score"], a.entry["score"]);
        if (a.sent > up) acknowledged_after.insert(a.id);
    }
    EXPECT_FALSE(acknowledged_after.empty()) << "no submission was taken after the outage";
}

}  // namespace
}  // namespace kupra2::world
