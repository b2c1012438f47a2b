// kupra2-server as players and attackers meet it: the real server on
// 127.0.0.1 over a real store (a fresh SQLite file, or the store
// KUPRA2_TEST_STORE names), with real game logs from the sim tool.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>

#include "game_logs.h"
#include "immutable_file.h"
#include "platform/sjis.h"
#include "store_url.h"
#include "verify/submission.h"
#include "world_server.h"

#ifndef KUPRA2_SERVER
#error "KUPRA2_SERVER must name the kupra2-server binary"
#endif

namespace kupra2::world {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using testing::PlayedGame;
using testing::read_bytes;
using testing::ScratchDir;
using testing::ServerProcess;
using testing::submission;

// The game every test can use, played once.
const PlayedGame& kupra_game() {
    static ScratchDir dir("games");
    static const PlayedGame g = testing::play_game(dir.path(), "kupra", testing::placing_keys({10, 20, 15, 17, 0}));
    return g;
}

class ServerTest : public ::testing::Test {
protected:
    std::string store_url() {
        if (url_.empty())
            url_ = testing::test_store_url(::testing::UnitTest::GetInstance()->current_test_info()->name(),
                                           dir_.path());
        return url_;
    }
    std::unique_ptr<ServerProcess> start(const std::vector<std::string>& extra = {}) {
        return std::make_unique<ServerProcess>(dir_.path(), store_url(), extra);
    }
    // Runs an admin command over the same store; its standard output.
    std::string admin(const std::vector<std::string>& args, int want_status = 0) {
        std::vector<std::string> a = args;
        a.insert(a.begin() + 1, {"--db", store_url()});
        SimProcess p(KUPRA2_SERVER, a, dir_.path() / "admin.out", dir_.path() / "admin.err");
        EXPECT_EQ(p.wait(120s), want_status) << p.err();
        return p.out();
    }
    ScratchDir dir_{"server"};
    // The servers' replay directories, in the test's own.
    ProcessesTmpdir tmpdir_{dir_.path() / "tmp"};
    std::string url_;
};

json body_of(const httplib::Result& r) { return json::parse(r->body, nullptr, false); }

// One line of the game's table file as it writes a record.
std::string table_record(long score, long rounds, const std::string& name_utf8, const std::string& date) {
    return std::to_string(score) + "," + std::to_string(rounds) + ",\"" + sjis(name_utf8) + "\",\"" + date + "\"\r\n";
}

TEST_F(ServerTest, AKeptLogIsAcceptedWithTheResultTheGameGave) {
    const PlayedGame& g = kupra_game();
    auto server = start();
    auto c = server->client();
    const auto r = c->Post("/api/entries", submission(g.log), "application/json");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 201) << r->body;
    const json e = body_of(r);
    EXPECT_EQ(e["rank"], 1);
    EXPECT_EQ(e["date"], "2026-12-20");
    // The game itself wrote this result into its table file.
    const std::string record = table_record(e["score"], e["rounds"], e["name"], e["date"]);
    EXPECT_NE(g.table.find(record), std::string::npos) << "not in the game's table: " << record;
    EXPECT_EQ(e["score"], lost_score);
    EXPECT_EQ(e["name"], testing::name_utf8({10, 20, 15, 17, 0}));

    // It is in the list, and its replay is what was sent.
    const auto list = c->Get("/api/entries?top=10");
    ASSERT_TRUE(list);
    ASSERT_EQ(list->status, 200);
    const json entries = body_of(list)["entries"];
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0]["id"], e["id"]);
    EXPECT_EQ(entries[0]["score"], e["score"]);
    const auto replay = c->Get("/api/entries/" + std::to_string(e["id"].get<long>()) + "/replay");
    ASSERT_TRUE(replay);
    EXPECT_EQ(body_of(replay)["log"], g.log);
    EXPECT_TRUE(body_of(replay)["table"].is_null());
}

TEST_F(ServerTest, TheSameReplayTwiceIsOneEntry) {
    auto server = start();
    auto c = server->client();
    const auto first = c->Post("/api/entries", submission(kupra_game().log), "application/json");
    const auto again = c->Post("/api/entries", submission(kupra_game().log), "application/json");
    ASSERT_TRUE(first && again);
    EXPECT_EQ(first->status, 201);
    EXPECT_EQ(again->status, 200);
    EXPECT_EQ(body_of(again)["id"], body_of(first)["id"]);
    // The log carries the table it started from: one sent beside it makes
    // no other game.
    const auto with_table = c->Post("/api/entries", submission(kupra_game().log, base64_encode("0,0,\"\",\"\"\r\n")),
                                    "application/json");
    ASSERT_TRUE(with_table);
    EXPECT_EQ(with_table->status, 200) << with_table->body;
    EXPECT_EQ(body_of(c->Get("/api/entries"))["entries"].size(), 1u);
}

// The log's lines, and the index of its last key line before the recorded
// outcome (a key of the name typed, near the end).
std::vector<std::string> lines_of(const std::string& log) {
    std::vector<std::string> out;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}
std::string joined(const std::vector<std::string>& lines) {
    std::string s;
    for (const auto& l : lines) s += l + "\n";
    return s;
}

// The log without the outcome it recorded.
std::vector<std::string> without_outcome(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const auto& l : lines)
        if (!l.starts_with("#: end") && !l.starts_with("#: name") && !l.starts_with("#: date") &&
            !l.starts_with("#: table-after"))
            out.push_back(l);
    return out;
}

// The index of the n-th key line from the end that reads `key`.
std::size_t nth_last(const std::vector<std::string>& lines, const std::string& key, int n) {
    for (std::size_t i = lines.size(); i-- > 0;)
        if (lines[i] == key && --n == 0) return i;
    throw std::runtime_error("the log has too few " + key);
}

TEST_F(ServerTest, ALogWithAKeyChangedIsRefusedOrPostedWithWhatItReallyMakes) {
    const auto lines = lines_of(kupra_game().log);
    auto server = start();
    auto c = server->client();

    // A key of the name typed (the last marker move before the last letter
    // is taken): with its recorded outcome the log is refused; without it,
    // it is posted with the name those keys type, as the game itself types
    // it from the same keys, never the old one.
    auto renamed = lines;
    renamed[nth_last(lines, "right", 1)] = "left";
    const auto r = c->Post("/api/entries", submission(joined(renamed)), "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 422) << r->body;
    EXPECT_NE(body_of(r)["error"].get<std::string>().find("not reproduced"), std::string::npos) << r->body;

    const auto r2 = c->Post("/api/entries", submission(joined(without_outcome(renamed))), "application/json");
    ASSERT_TRUE(r2);
    ASSERT_EQ(r2->status, 201) << r2->body;
    const json e = body_of(r2);
    Script keys = testing::placing_keys({10, 20, 15, 17, 0});
    for (std::size_t i = keys.size(); i-- > 0;)
        if (keys[i] == "right") {
            keys[i] = "left";
            break;
        }
    ScratchDir d("changed");
    const PlayedGame truth = testing::play_game(d.path(), "truth", keys);
    EXPECT_NE(truth.table.find(table_record(e["score"], e["rounds"], e["name"], e["date"])), std::string::npos)
        << r2->body;
    EXPECT_NE(e["name"], testing::name_utf8({10, 20, 15, 17, 0}));

    // A key of the round's last move (before the table's Enter, the five
    // letters', Esc's and the key wait's): the game no longer ends as the
    // log says, and no entry is made of it, with or without the outcome.
    auto moved = lines;
    const std::size_t drop = nth_last(lines, "enter", 8);
    std::size_t last_right = 0;
    for (std::size_t i = 0; i < drop; ++i)
        if (lines[i] == "right") last_right = i;
    ASSERT_GT(last_right, 0u);
    moved[last_right] = "left";
    for (const auto& log : {joined(moved), joined(without_outcome(moved))}) {
        const auto m = c->Post("/api/entries", submission(log), "application/json");
        ASSERT_TRUE(m);
        EXPECT_EQ(m->status, 422) << m->body;
    }
    EXPECT_EQ(body_of(c->Get("/api/entries"))["entries"].size(), 1u);
}

// A game whose clock gave another day: a kept log with its day changed
// wherever it stands (the start, the outcome, the table the game saved), so
// that it plays to the outcome it records.
std::string redated(const std::string& log, const std::string& from, const std::string& to) {
    std::string out;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("#: table-after ")) {
            std::string table = *base64_decode(line.substr(15));
            for (std::size_t at; (at = table.find(from)) != std::string::npos;) table.replace(at, from.size(), to);
            line = "#: table-after " + base64_encode(table);
        } else if (line.starts_with("#: today ") || line.starts_with("#: date ")) {
            line.replace(line.size() - from.size(), from.size(), to);
        }
        out += line + "\n";
    }
    return out;
}

// A kept log with a byte no log of the game holds in a comment, which the
// replay passes over: a store that cut the text there, or kept the byte,
// would keep a log the game never wrote.
std::string with_byte(std::string log, char byte) {
    log.insert(log.find('\n') + 1, std::string("# a note ") + byte + "after it\n");
    return log;
}

// Every refusal with its status and reason; none of them makes an entry.
TEST_F(ServerTest, RefusalsSayWhy) {
    ScratchDir d("refusals");
    std::string better;  // ten results above the round's 2900
    for (int k = 0; k < 10; ++k) better += table_record(9000 - 100 * k, 1, "ＡＢ", "2001-02-03");
    const PlayedGame unplaced = testing::play_game(
        d.path(), "unplaced", lost_round() + past_the_key_wait + Script{"wait 300", "enter"}, "2026-12-20", better);
    const PlayedGame future = testing::play_game(d.path(), "future", testing::placing_keys({0}), "2999-01-01");
    const PlayedGame title_only = testing::play_game(d.path(), "title", {"wait 100"});
    struct Case {
        const char* what;
        std::string body;
        int status;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"not JSON", "{\"log\": ", 400, "not JSON"},
        {"no log", "{\"table\": null}", 400, "no \"log\""},
        {"a log that is no text", "{\"log\": 7}", 400, "no \"log\""},
        {"an unknown field", "{\"log\": \"enter\\n\", \"score\": 99999}", 400, "unknown field"},
        {"a table that is no base64", submission(kupra_game().log, "not base64!"), 400, "not base64"},
        {"a log of no game", submission(title_only.log.empty() ? "wait 100\n" : title_only.log), 422, "no game"},
        {"a log that is no log", submission("this is not a key script\n"), 422, "not a log"},
        {"a game that placed nothing", submission(unplaced.log), 422, "placed nothing"},
        {"a game dated after tomorrow", submission(future.log), 422, "after the server's tomorrow"},
        {"a game dated in a year 0", submission(redated(kupra_game().log, "2026-12-20", "0000-01-01")), 422,
         "not a day of the calendar"},
        {"an escape in the log", submission(with_byte(kupra_game().log, '\x1b')), 400, "control byte 0x1B"},
        {"a lone CR in the log", submission(with_byte(kupra_game().log, '\r')), 400, "control byte 0x0D"},
    };
    auto server = start({"--burst", "100"});
    auto c = server->client();
    for (const Case& k : cases) {
        const auto r = c->Post("/api/entries", k.body, "application/json");
        ASSERT_TRUE(r) << k.what;
        EXPECT_EQ(r->status, k.status) << k.what << ": " << r->body;
        const json e = body_of(r);
        ASSERT_TRUE(e.is_object() && e["error"].is_string()) << k.what << ": " << r->body;
        EXPECT_NE(e["error"].get<std::string>().find(k.reason), std::string::npos) << k.what << ": " << r->body;
    }
    EXPECT_TRUE(body_of(c->Get("/api/entries"))["entries"].empty());
}

// A raw connection to the server, for clients that misbehave.
class RawClient {
public:
    // From 127.0.0.1, or another loopback address.
    explicit RawClient(int port, const char* from = "127.0.0.1") {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in source{};
        source.sin_family = AF_INET;
        ::inet_pton(AF_INET, from, &source.sin_addr);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0)
            throw std::runtime_error(std::string("cannot connect from ") + from);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) throw std::runtime_error("connect failed");
    }
    ~RawClient() { ::close(fd_); }
    bool send(const std::string& s) { return ::send(fd_, s.data(), s.size(), MSG_NOSIGNAL) == ssize_t(s.size()); }
    // Reads until the server closes the connection or `limit` passes; what
    // came, and whether it closed.
    std::pair<std::string, bool> read_until_closed(std::chrono::milliseconds limit) {
        std::string got;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                    std::chrono::steady_clock::now());
            if (left.count() <= 0) return {got, false};
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char buf[4096];
            const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            if (n <= 0) return {got, true};
            got.append(buf, static_cast<std::size_t>(n));
        }
    }

private:
    int fd_ = -1;
};

TEST_F(ServerTest, TooLargeIs413) {
    auto server = start({"--max-body", "100000", "--timeout", "1"});
    auto c = server->client();
    // Told in advance by its length, and a log past the cap in a body that
    // hides its length (chunked).
    const auto r = c->Post("/api/entries", submission(std::string(200000, 'x')), "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 413) << r->body;
    EXPECT_TRUE(body_of(r)["error"].is_string());
    RawClient raw(server->port());
    std::string chunked =
        "POST /api/entries HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n";
    for (int i = 0; i < 30; ++i) chunked += "1000\r\n" + std::string(0x1000, ' ') + "\r\n";
    chunked += "0\r\n\r\n";
    raw.send(chunked);
    const auto [answer, closed] = raw.read_until_closed(10s);
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 413")) << answer.substr(0, 200);
    EXPECT_EQ(c->Get("/api/entries")->status, 200);
}

TEST_F(ServerTest, TooManyFromOneAddressIs429WithRetryAfter) {
    auto server = start({"--rate", "1", "--burst", "2"});
    auto c = server->client();
    const std::string body = submission(kupra_game().log);
    EXPECT_EQ(c->Post("/api/entries", body, "application/json")->status, 201);
    EXPECT_EQ(c->Post("/api/entries", body, "application/json")->status, 200);
    const auto r = c->Post("/api/entries", body, "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 429);
    ASSERT_TRUE(r->has_header("Retry-After"));
    const int wait = std::stoi(r->get_header_value("Retry-After"));
    EXPECT_GE(wait, 1);
    EXPECT_LE(wait, 60);
    // Reads are not submissions.
    EXPECT_EQ(c->Get("/api/entries")->status, 200);

    // Behind a proxy the address is the one the proxy saw. (The same
    // store: the entry is there already.)
    auto proxied = start({"--rate", "1", "--burst", "1", "--behind-proxy"});
    auto p = proxied->client();
    const auto from = [&](const std::string& address) {
        return p->Post("/api/entries", {{"X-Forwarded-For", "10.9.9.9, " + address}}, body, "application/json")->status;
    };
    EXPECT_EQ(from("192.0.2.1"), 200);
    EXPECT_EQ(from("192.0.2.2"), 200);
    EXPECT_EQ(from("192.0.2.1"), 429);
}

TEST_F(ServerTest, ASlowClientIsCutOffWhileReadsStillAnswer) {
    auto server = start({"--timeout", "1", "--body-time", "2", "--connection-time", "4"});
    // One that stops halfway through its headers; one that trickles its
    // body a byte at a time, and one its headers, each byte quick enough
    // for the read timeout.
    RawClient silent(server->port());
    silent.send("POST /api/entries HTTP/1.1\r\nHost: x\r\nContent-Le");
    RawClient trickle(server->port());
    trickle.send(
        "POST /api/entries HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: 1000\r\n\r\n");
    RawClient headers(server->port());
    headers.send("GET /api/entries HTTP/1.1\r\nX-Long: ");
    std::atomic<bool> trickling{true};
    std::thread dribble([&] {
        while (trickling) {
            trickle.send(" ");
            headers.send("x");
            std::this_thread::sleep_for(300ms);
        }
    });
    // Meanwhile the table answers.
    auto c = server->client(5);
    for (int i = 0; i < 5; ++i) {
        const auto r = c->Get("/api/entries?top=10");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200);
        std::this_thread::sleep_for(100ms);
    }
    const auto [silent_got, silent_closed] = silent.read_until_closed(20s);
    EXPECT_TRUE(silent_closed) << "a client silent in its headers kept its connection";
    const auto [trickle_got, trickle_closed] = trickle.read_until_closed(20s);
    const auto [headers_got, headers_closed] = headers.read_until_closed(20s);
    trickling = false;
    dribble.join();
    EXPECT_TRUE(trickle_closed) << "a body trickling a byte at a time kept its connection";
    EXPECT_TRUE(trickle_got.starts_with("HTTP/1.1 408")) << trickle_got.substr(0, 200);
    EXPECT_TRUE(headers_closed) << "headers trickling a byte at a time kept their connection";
    EXPECT_EQ(c->Get("/api/entries")->status, 200);
}

// Whether `text` holds `part`, for a message that says what it missed.
bool holds(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// What hostile clients send, and what each is answered: all of them at
// once, while an ordinary client's reads are answered.
TEST_F(ServerTest, HostileRequestsGetTheirAnswersWhileReadsAreAnswered) {
    ScratchDir site("hostile-site");
    const std::string file(100'000, 'k');
    std::ofstream(site.path() / "kupra2.wasm", std::ios::binary) << file;
    auto server = start({"--timeout", "1", "--site", site.path().string(), "--burst", "100"});
    std::string many_parts = "bytes=0-";
    for (int i = 0; i < 1000; ++i) many_parts += ",0-";
    const std::string json_type = "Content-Type: application/json\r\n";
    const std::string nested(8'000'000, '[');
    const std::string nested_in_log = "{\"log\": " + std::string(1'000'000, '[') + "}";
    const auto post = [](const std::string& headers, const std::string& body) {
        return "POST /api/entries HTTP/1.1\r\nHost: x\r\n" + headers +
               "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    };
    struct Case {
        const char* what;
        std::string request;
        const char* status;  // the start of the first answer; none: closed unanswered
        // What else the whole answer holds, or must not.
        std::vector<std::string> holds, lacks;
    };
    const std::vector<Case> cases = {
        {"a Range of a thousand parts: the file once, whole",
         "GET /kupra2.wasm HTTP/1.1\r\nHost: x\r\nRange: " + many_parts + "\r\nConnection: close\r\n\r\n",
         "HTTP/1.1 200",
         {"Content-Length: 100000\r\n"},
         {"multipart", "206"}},
        {"three pipelined reads: three answers, in order",
         "GET /api/entries?top=1 HTTP/1.1\r\nHost: x\r\n\r\nGET /healthz HTTP/1.1\r\nHost: x\r\n\r\n"
         "GET /world HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
         "HTTP/1.1 200",
         {"{\"entries\":[]}HTTP/1.1 200", "\r\n\r\nok\nHTTP/1.1 200", "<!doctype html>"},
         {}},
        {"a header that never ends: closed", "GET /api/entries HTTP/1.1\r\nHost: x\r\nX-Slow: ", nullptr, {}, {}},
        {"an 8 MB body of nested arrays", post(json_type, nested), "HTTP/1.1 400", {"not a JSON object"}, {}},
        {"a log of nested arrays", post(json_type, nested_in_log), "HTTP/1.1 400", {"nests JSON"}, {}},
        // Only the first bytes are sent: they are enough to refuse it.
        {"the first bytes of nested arrays",
         "POST /api/entries HTTP/1.1\r\nHost: x\r\n" + json_type + "Content-Length: 8000000\r\n\r\n[[[[",
         "HTTP/1.1 400",
         {"not a JSON object"},
         {}},
        {"a form post",
         post("Content-Type: application/x-www-form-urlencoded\r\n", "log=enter"),
         "HTTP/1.1 415",
         {"application/json"},
         {}},
        {"a text/plain post", post("Content-Type: text/plain\r\n", "{\"log\": \"enter\\n\"}"), "HTTP/1.1 415", {}, {}},
        {"a multipart post",
         post("Content-Type: multipart/form-data; boundary=x\r\n", "--x\r\n\r\nenter\r\n--x--\r\n"),
         "HTTP/1.1 415",
         {},
         {}},
        {"a preflight from another site",
         "OPTIONS /api/entries HTTP/1.1\r\nHost: x\r\nOrigin: https://elsewhere.example\r\n"
         "Access-Control-Request-Method: POST\r\nAccess-Control-Request-Headers: content-type\r\n\r\n",
         "HTTP/1.1 405",
         {},
         {"Access-Control-Allow"}},
        // Only the header is sent: the answer comes before any of the body.
        {"a Content-Length past the cap",
         "POST /api/entries HTTP/1.1\r\nHost: x\r\n" + json_type + "Content-Length: 100000000\r\n\r\n",
         "HTTP/1.1 413",
         {"too large"},
         {}},
        {"a header past its cap",
         "GET /api/entries HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(40'000, 'h') + "\r\n\r\n",
         "HTTP/1.1 431",
         {},
         {}},
        {"no HTTP at all", "HELLO THERE\r\n\r\n", "HTTP/1.1 400", {}, {}},
        {"a NUL in a log",
         post(json_type, submission(with_byte(kupra_game().log, '\0'))),
         "HTTP/1.1 400",
         {"control byte 0x00"},
         {}},
        {"a game dated February 31",
         post(json_type, submission(redated(kupra_game().log, "2026-12-20", "1900-02-31"))),
         "HTTP/1.1 422",
         {"not a day of the calendar"},
         {}},
    };
    std::vector<std::unique_ptr<RawClient>> raws;
    std::vector<std::thread> senders;
    for (const Case& k : cases) {
        raws.push_back(std::make_unique<RawClient>(server->port()));
        senders.emplace_back([&raw = *raws.back(), &k] { raw.send(k.request); });
    }
    auto c = server->client(5);
    for (int i = 0; i < 5; ++i) {
        const auto r = c->Get("/api/entries?top=10");
        ASSERT_TRUE(r) << "a read went unanswered";
        EXPECT_EQ(r->status, 200);
    }
    for (auto& t : senders) t.join();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& k = cases[i];
        const auto [answer, closed] = raws[i]->read_until_closed(20s);
        EXPECT_TRUE(closed) << k.what << ": the connection stayed open";
        if (!k.status) {
            EXPECT_EQ(answer, "") << k.what;
            continue;
        }
        EXPECT_TRUE(answer.starts_with(k.status)) << k.what << ": " << answer.substr(0, 300);
        for (const auto& h : k.holds)
            EXPECT_TRUE(holds(answer, h)) << k.what << ": no " << h << " in " << answer.substr(0, 300);
        for (const auto& h : k.lacks)
            EXPECT_FALSE(holds(answer, h)) << k.what << ": " << h << " in " << answer.substr(0, 300);
    }
    EXPECT_EQ(c->Get("/api/entries")->status, 200);
}

TEST_F(ServerTest, ASecondServerOnATakenPortEndsWithTheReason) {
    auto first = start();
    SimProcess second(KUPRA2_SERVER, {"serve", "--db", store_url(), "--port", std::to_string(first->port())},
                      dir_.path() / "second.out", dir_.path() / "second.err");
    EXPECT_EQ(second.wait(30s), 1) << second.out() << second.err();
    EXPECT_TRUE(holds(second.err(), "port " + std::to_string(first->port()))) << second.err();
    EXPECT_TRUE(holds(second.err(), "another program is serving on it")) << second.err();
    EXPECT_FALSE(holds(second.out(), "listening")) << second.out();
    EXPECT_EQ(first->client()->Get("/api/entries")->status, 200);
}

// The site's files: the compressed copy beside a file by the client's
// Accept-Encoding, each with its ETag, and 304 for a client that has it.
TEST_F(ServerTest, TheSiteServesCompressedCopiesAndAnswersAKnownETagWith304) {
    ScratchDir site("site");
    const auto write = [&](const std::string& name, const std::string& text) {
        std::ofstream(site.path() / name, std::ios::binary) << text;
    };
    write("index.html", "<!doctype html>page");
    write("kupra2.js", "plain script");
    write("kupra2.js.br", "brotli bytes");
    write("kupra2.js.gz", "gzip bytes");
    write("icon.svg", "<svg/>");
    write("old.js", "new text");
    write("old.js.gz", "old gzip");
    std::filesystem::last_write_time(site.path() / "old.js.gz",
                                     std::filesystem::last_write_time(site.path() / "old.js") - std::chrono::hours(1));
    auto server = start({"--site", site.path().string()});
    auto c = server->client();
    c->set_decompress(false);
    struct Case {
        const char* path;
        const char* accept;
        const char* body;
        const char* encoding;  // "": none
        bool varies;
    };
    const std::vector<Case> cases = {
        {"/kupra2.js", "gzip, deflate, br", "brotli bytes", "br", true},
        {"/kupra2.js", "gzip", "gzip bytes", "gzip", true},
        {"/kupra2.js", "br;q=0, gzip;q=0.5", "gzip bytes", "gzip", true},
        {"/kupra2.js", "br;q=0, gzip;q=0", "plain script", "", true},
        {"/kupra2.js", "", "plain script", "", true},
        {"/old.js", "gzip", "new text", "", true},
        {"/icon.svg", "gzip, br", "<svg/>", "", false},
        {"/", "gzip, br", "<!doctype html>page", "", false},
    };
    std::set<std::string> etags;
    for (const Case& k : cases) {
        httplib::Headers h;
        if (*k.accept) h.emplace("Accept-Encoding", k.accept);
        const auto r = c->Get(k.path, h);
        ASSERT_TRUE(r) << k.path;
        EXPECT_EQ(r->status, 200) << k.path << " " << k.accept;
        EXPECT_EQ(r->body, k.body) << k.path << " " << k.accept;
        EXPECT_EQ(r->get_header_value("Content-Encoding"), k.encoding) << k.path << " " << k.accept;
        EXPECT_EQ(r->has_header("Vary"), k.varies) << k.path << " " << k.accept;
        const std::string etag = r->get_header_value("ETag");
        ASSERT_FALSE(etag.empty()) << k.path;
        etags.insert(std::string(k.path) + " " + k.encoding + " " + etag);
        // Asked again with its ETag: 304, no body; a changed ETag: the
        // file again.
        h.emplace("If-None-Match", etag);
        const auto again = c->Get(k.path, h);
        ASSERT_TRUE(again);
        EXPECT_EQ(again->status, 304) << k.path << " " << k.accept;
        EXPECT_EQ(again->body, "");
        EXPECT_EQ(again->get_header_value("ETag"), etag);
        h.erase("If-None-Match");
        h.emplace("If-None-Match", "\"other\"");
        EXPECT_EQ(c->Get(k.path, h)->status, 200);
    }
    // Each encoding of a file has an ETag of its own.
    std::set<std::string> js;
    for (const auto& e : etags)
        if (e.starts_with("/kupra2.js ")) js.insert(e.substr(e.rfind(' ') + 1));
    EXPECT_EQ(js.size(), 3u);
    EXPECT_EQ(c->Get("/kupra2.js.map")->status, 404);
    EXPECT_EQ(c->Get("/../etc/passwd")->status, 404);
    // The world page's icon, which its policy lets it show.
    const auto icon = c->Get("/favicon.ico");
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->status, 200);
    EXPECT_EQ(icon->get_header_value("Content-Type"), "image/x-icon");
    EXPECT_TRUE(icon->body.starts_with(std::string("\0\0\1\0", 4)));
    EXPECT_TRUE(holds(c->Get("/world")->get_header_value("Content-Security-Policy"), "img-src 'self'"));
}

// The value of a metric's line in Prometheus' text, 0 when it is not there.
double metric(const std::string& text, const std::string& series) {
    const auto at = text.find("\n" + series + " ");
    return at == std::string::npos ? 0 : std::stod(text.substr(at + series.size() + 2));
}

TEST_F(ServerTest, AnAddressAtItsCapOfConnectionsLosesItsNewestIdleOneToANewOne) {
    auto server = start({"--max-per-address", "4", "--timeout", "30"});
    std::vector<std::unique_ptr<RawClient>> idle;
    // The connections open, as the server counts them, asked from another
    // address than the one at its cap.
    const auto open_now = [&] {
        RawClient other(server->port(), "127.0.0.2");
        other.send("GET /metrics HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
        const std::string text = other.read_until_closed(10s).first;
        return metric(text.substr(text.find("\r\n\r\n") + 3), "kupra2_connections") - 1;
    };
    // (A connection that asked before may still be closing.)
    const auto wait_open = [&](double n) {
        double now = open_now();
        for (int wait = 0; wait < 1000 && now != n; ++wait) {
            std::this_thread::sleep_for(10ms);
            now = open_now();
        }
        return now;
    };
    for (int i = 0; i < 4; ++i) {
        idle.push_back(std::make_unique<RawClient>(server->port()));
        // Each is in before the next comes.
        ASSERT_EQ(wait_open(i + 1), i + 1);
    }
    const auto r = server->client(10)->Get("/api/entries");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    const auto [newest_got, newest_closed] = idle[3]->read_until_closed(5s);
    EXPECT_TRUE(newest_closed) << "the newest idle connection was kept";
    for (int i = 0; i < 3; ++i) {
        const auto [got, closed] = idle[static_cast<std::size_t>(i)]->read_until_closed(300ms);
        EXPECT_FALSE(closed) << "an older idle connection " << i << " was closed";
    }
}

// CPU time a process has used, in seconds.
double cpu_seconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), {});
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string f;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> f; ++i)
        if (i == 14 || i == 15) ticks += std::stod(f);
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

TEST_F(ServerTest, OutOfDescriptorsTheServerWaitsRatherThanSpinsAndServesOnceSomeAreFree) {
#ifdef KUPRA2_SANITIZED
    // The sanitizers' own checks need descriptors, and take the server
    // down when it has none left to give them.
    GTEST_SKIP() << "a server built with sanitizers cannot run out of descriptors";
#endif
    // The server started with few descriptors; more connections come than
    // it can take.
    rlimit was{};
    ::getrlimit(RLIMIT_NOFILE, &was);
    rlimit few = was;
    few.rlim_cur = 48;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &few), 0);
    std::unique_ptr<ServerProcess> server;
    try {
        server = start({"--timeout", "60"});
    } catch (...) {
        ::setrlimit(RLIMIT_NOFILE, &was);
        throw;
    }
    ::setrlimit(RLIMIT_NOFILE, &was);
    std::vector<std::unique_ptr<RawClient>> held;
    for (int i = 0; i < 80; ++i) held.push_back(std::make_unique<RawClient>(server->port()));
    std::this_thread::sleep_for(500ms);
    const pid_t pid = server->process().pid();
    const double before = cpu_seconds(pid);
    std::this_thread::sleep_for(2s);
    const double used = cpu_seconds(pid) - before;
    EXPECT_LT(used, 0.5) << "the server spun while it had no descriptor for a connection";
    held.clear();
    const auto r = server->client(20)->Get("/api/entries");
    ASSERT_TRUE(r) << "no answer once descriptors were free";
    EXPECT_EQ(r->status, 200);
}

std::string with_long_wait(const std::string& log, long n);

TEST_F(ServerTest, AnAddressSendingCostlyReplaysWaitsBehindItsOwnNotAnothers) {
    // One worker; one address sends four long checks, another then one
    // game: it is played after the first address's next, not its last.
    auto server = start({"--workers", "1", "--queue", "10", "--behind-proxy", "--max-polls", "100000000", "--max-cpu",
                         "600", "--rate", "1000", "--burst", "1000"});
    std::mutex m;
    std::vector<std::string> finished;
    const auto send = [&](const std::string& who, const std::string& body) {
        auto c = server->client(600);
        const auto r = c->Post("/api/entries", {{"X-Forwarded-For", who == "B" ? "192.0.2.2" : "192.0.2.1"}}, body,
                               "application/json");
        std::lock_guard lock(m);
        finished.push_back(who + ":" + (r ? std::to_string(r->status) : "none"));
    };
    std::vector<std::thread> clients;
    for (int i = 0; i < 4; ++i)
        clients.emplace_back(send, "A", submission(with_long_wait(kupra_game().log, 3'000'000 + i)));
    // The four are in: one played, three waiting.
    auto watch = server->client();
    for (int i = 0; i < 3000 && metric(watch->Get("/metrics")->body, "kupra2_verify_queue") < 3; ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_EQ(metric(watch->Get("/metrics")->body, "kupra2_verify_queue"), 3);
    clients.emplace_back(send, "B", submission(kupra_game().log));
    for (auto& t : clients) t.join();
    ASSERT_EQ(finished.size(), 5u);
    const auto b = std::find(finished.begin(), finished.end(), "B:201");
    ASSERT_NE(b, finished.end()) << ::testing::PrintToString(finished);
    EXPECT_LE(b - finished.begin(), 2) << ::testing::PrintToString(finished);
}

TEST_F(ServerTest, HealthMetricsAndTheAccessLogCountWhatWasServed) {
    auto server = start();
    auto c = server->client();
    const auto health = c->Get("/healthz");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 200);
    const auto before = c->Get("/metrics");
    ASSERT_TRUE(before);
    ASSERT_EQ(before->status, 200);
    EXPECT_TRUE(before->get_header_value("Content-Type").starts_with("text/plain; version=0.0.4"));
    const std::string lists = "kupra2_requests_total{route=\"list\",status=\"200\"}";
    const double lists_before = metric(before->body, lists);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(c->Get("/api/entries?top=10&token=hushhush")->status, 200);
    EXPECT_EQ(c->Post("/api/entries", "log=enter", "application/x-www-form-urlencoded")->status, 415);
    EXPECT_EQ(c->Post("/api/entries", submission(kupra_game().log), "application/json")->status, 201);
    EXPECT_EQ(c->Post("/api/entries", submission("enter\n"), "application/json")->status, 422);
    // A replay already entered is found by its key, and not played again.
    EXPECT_EQ(c->Post("/api/entries", submission(kupra_game().log), "application/json")->status, 200);
    const std::string after = c->Get("/metrics")->body;
    EXPECT_EQ(metric(after, lists), lists_before + 3) << after;
    EXPECT_EQ(metric(after, "kupra2_requests_total{route=\"submit\",status=\"415\"}"), 1) << after;
    EXPECT_EQ(metric(after, "kupra2_requests_total{route=\"healthz\",status=\"200\"}"), 1) << after;
    EXPECT_EQ(metric(after, "kupra2_checks_total{result=\"accepted\"}"), 1) << after;
    EXPECT_EQ(metric(after, "kupra2_checks_total{result=\"refused\"}"), 1) << after;
    EXPECT_EQ(metric(after, "kupra2_verify_queue"), 0) << after;
    EXPECT_EQ(metric(after, "kupra2_store_errors_total"), 0) << after;
    EXPECT_GE(metric(after, "kupra2_connections"), 1) << after;
    // One line a request on standard output, its query (where a secret
    // may be) left out.
    const std::string log = server->process().out();
    std::istringstream lines(log);
    int served = 0;
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with("127.0.0.1 \"GET /api/entries?...\" 200 ")) ++served;
    EXPECT_EQ(served, 3) << log;
    EXPECT_TRUE(holds(log, "127.0.0.1 \"POST /api/entries\" 201 ")) << log;
    EXPECT_TRUE(holds(log, "127.0.0.1 \"POST /api/entries\" 415 ")) << log;
    EXPECT_FALSE(holds(log, "hushhush")) << log;
}

// The log with `wait N` put in before its first key: polls the game takes
// in its title, none of the outcome's.
std::string with_long_wait(const std::string& log, long n) {
    auto lines = lines_of(log);
    std::vector<std::string> out;
    bool put = false;
    for (const auto& l : lines) {
        if (!put && !l.starts_with("#")) {
            out.push_back("wait " + std::to_string(n));
            put = true;
        }
        if (!l.starts_with("#: end") && !l.starts_with("#: name") && !l.starts_with("#: date") &&
            !l.starts_with("#: table-after"))
            out.push_back(l);
    }
    return joined(out);
}

TEST_F(ServerTest, AGameTooLongToPlayIsRefused) {
    auto server = start({"--max-polls", "50000"});
    auto c = server->client();
    const auto r = c->Post("/api/entries", submission(with_long_wait(kupra_game().log, 60000)), "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 422) << r->body;
    EXPECT_NE(body_of(r)["error"].get<std::string>().find("too long"), std::string::npos) << r->body;
}

TEST_F(ServerTest, ALongCheckBlocksNoReadAndAFullQueueIsBusy) {
    // One worker, room for one replay waiting: a long check running, a
    // second waiting, a third at once is told the server is busy, and reads
    // answer all the while. (The long wait at the title changes nothing of
    // the game: its start is in the log.)
    auto server = start({"--workers", "1", "--queue", "1", "--max-polls", "100000000", "--max-cpu", "600",
                         "--connection-time", "1200"});
    const std::string slow = submission(with_long_wait(kupra_game().log, 10'000'000));
    std::atomic<int> done{0};
    std::vector<int> statuses(2, 0);
    std::vector<std::thread> posts;
    for (int i = 0; i < 2; ++i) {
        posts.emplace_back([&, i] {
            auto c = server->client(600);
            const auto r = c->Post("/api/entries", slow, "application/json");
            statuses[static_cast<std::size_t>(i)] = r ? r->status : -1;
            ++done;
        });
        // The worker takes the first before the second comes.
        std::this_thread::sleep_for(500ms);
    }
    auto c = server->client();
    int busy = 0;
    for (int i = 0; i < 5; ++i) {
        const auto r = c->Post("/api/entries", submission(kupra_game().log), "application/json");
        ASSERT_TRUE(r);
        if (r->status == 503) {
            ++busy;
            EXPECT_TRUE(r->has_header("Retry-After"));
        }
        const auto read = c->Get("/api/entries?top=10");
        ASSERT_TRUE(read);
        EXPECT_EQ(read->status, 200);
    }
    const bool reads_came_first = done == 0;
    for (auto& t : posts) t.join();
    EXPECT_TRUE(reads_came_first) << "the long checks ended before the reads came back";
    EXPECT_EQ(busy, 5);
    // The long game is the same game: one entry, then the same again.
    EXPECT_EQ(statuses[0], 201) << statuses[0];
    EXPECT_EQ(statuses[1], 200) << statuses[1];
}

// Entries as the API lists them, by id.
std::map<long, json> listed(httplib::Client& c) {
    std::map<long, json> out;
    for (long offset = 0;; offset += 100) {
        const auto r = c.Get("/api/entries?top=100&offset=" + std::to_string(offset));
        if (!r || r->status != 200) throw std::runtime_error("cannot list the entries");
        const json page = body_of(r)["entries"];
        for (const auto& e : page) out[e["id"].get<long>()] = e;
        if (page.size() < 100) return out;
    }
}

TEST_F(ServerTest, KilledMidStreamItLosesNoAcknowledgedEntryAndLeavesNoHalfOne) {
    // Distinct games: the same round, other names.
    ScratchDir d("stream");
    std::vector<std::string> bodies;
    for (int a = 0; a < 6; ++a)
        for (int b = 0; b < 6; ++b)
            bodies.push_back(submission(testing::play_game(d.path(), "g" + std::to_string(a) + std::to_string(b),
                                                           testing::placing_keys({a, b, 25 - a}))
                                            .log));
    auto server = start({"--rate", "1000000", "--burst", "1000000"});
    std::mutex m;
    std::map<long, json> acknowledged;
    std::atomic<std::size_t> next{0};
    std::atomic<bool> killed{false};
    std::vector<std::thread> clients;
    for (int t = 0; t < 4; ++t)
        clients.emplace_back([&] {
            auto c = server->client();
            for (std::size_t i; !killed && (i = next++) < bodies.size();) {
                const auto r = c->Post("/api/entries", bodies[i], "application/json");
                if (r && r->status == 201) {
                    std::lock_guard lock(m);
                    acknowledged[body_of(r)["id"].get<long>()] = body_of(r);
                }
            }
        });
    // Killed once a few entries are in, while the others are on their way.
    for (int i = 0; i < 2000; ++i) {
        {
            std::lock_guard lock(m);
            if (acknowledged.size() >= 5) break;
        }
        std::this_thread::sleep_for(5ms);
    }
    server->process().signal(SIGKILL);
    killed = true;
    for (auto& t : clients) t.join();
    server->process().wait(10s);
    ASSERT_GE(acknowledged.size(), 5u);

    auto again = start();
    auto c = again->client();
    const auto found = listed(*c);
    for (const auto& [id, e] : acknowledged) {
        ASSERT_TRUE(found.count(id)) << "acknowledged entry " << id << " is lost";
        EXPECT_EQ(found.at(id)["score"], e["score"]);
        EXPECT_EQ(found.at(id)["name"], e["name"]);
    }
    // Every entry there is whole: its result and its replay, which plays
    // to that result (the same replay again is the same entry).
    for (const auto& [id, e] : found) {
        const auto r = c->Get("/api/entries/" + std::to_string(id) + "/replay");
        ASSERT_TRUE(r);
        ASSERT_EQ(r->status, 200);
        const auto again_posted = c->Post("/api/entries", submission(body_of(r)["log"]), "application/json");
        ASSERT_TRUE(again_posted);
        EXPECT_EQ(again_posted->status, 200) << again_posted->body;
        EXPECT_EQ(body_of(again_posted)["id"], id);
    }
}

TEST_F(ServerTest, TheWorldPageListsEntriesAndWatchOpensTheGameOnTheirReplay) {
    auto server = start();
    auto c = server->client();
    const auto r = c->Post("/api/entries", submission(kupra_game().log), "application/json");
    ASSERT_TRUE(r);
    const long id = body_of(r)["id"];
    const auto page = c->Get("/world");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_NE(page->get_header_value("Content-Type").find("text/html"), std::string::npos);
    EXPECT_NE(page->body.find(testing::name_utf8({10, 20, 15, 17, 0})), std::string::npos);
    EXPECT_NE(page->body.find(">" + std::to_string(lost_score) + "<"), std::string::npos);
    const std::string watch = "/world/watch/" + std::to_string(id);
    EXPECT_NE(page->body.find("href=\"" + watch + "\""), std::string::npos);
    const auto w = c->Get(watch);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->status / 100, 3);
    const std::string location = w->get_header_value("Location");
    ASSERT_TRUE(location.starts_with("/#replay=")) << location;
    EXPECT_EQ(base64_decode(location.substr(9)), kupra_game().log);
    EXPECT_EQ(c->Get("/world/watch/999999")->status, 404);
    EXPECT_EQ(c->Get("/api/entries/999999/replay")->status, 404);
    EXPECT_EQ(c->Get("/api/entries?top=0")->status, 400);
    EXPECT_EQ(c->Get("/api/entries?top=ten")->status, 400);
    // Its pages start at whole pages, and there are only as many as the
    // table fills: a cache of them holds no more.
    const auto odd = c->Get("/world?offset=7");
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd->status, 301);
    EXPECT_EQ(odd->get_header_value("Location"), "/world");
    EXPECT_EQ(c->Get("/world?offset=50")->status, 404);
    EXPECT_EQ(c->Get("/world?offset=-1")->status, 400);
}

TEST_F(ServerTest, AdminListsRemovesAndReverifies) {
    {
        auto server = start();
        auto c = server->client();
        ASSERT_EQ(c->Post("/api/entries", submission(kupra_game().log), "application/json")->status, 201);
    }
    const std::string list = admin({"list"});
    EXPECT_NE(list.find("1\t#1\t" + std::to_string(lost_score)), std::string::npos) << list;
    EXPECT_NE(admin({"reverify"}).find("1 reproduce, 0 marked stale"), std::string::npos);
    // Under stricter limits the entry no longer plays: marked, not ranked.
    const std::string strict = admin({"reverify", "--max-polls", "100"});
    EXPECT_NE(strict.find("0 reproduce, 1 marked stale"), std::string::npos) << strict;
    EXPECT_NE(admin({"list"}).find("\tstale\t"), std::string::npos);
    {
        auto server = start();
        EXPECT_TRUE(body_of(server->client()->Get("/api/entries"))["entries"].empty());
    }
    EXPECT_NE(admin({"reverify"}).find("(1 no longer stale)"), std::string::npos);
    EXPECT_NE(admin({"remove", "1"}).find("removed 1"), std::string::npos);
    admin({"remove", "1"}, 1);
    EXPECT_EQ(admin({"list"}), "");
}

// The SQLite file made immutable under the running server, then removed:
// each submission is answered 503 with the reason, the server lives and
// answers what it can, and takes entries again once the file is mended.
TEST_F(ServerTest, AFaultOfTheStoresFileIs503WithTheReasonAndTheServerLives) {
    if (!store_url().starts_with("sqlite:"))
        GTEST_SKIP() << "a fault of the SQLite file; this store is " << store_url();
    const std::string path = store_url().substr(7);
    ScratchDir d("faults");
    const PlayedGame second = testing::play_game(d.path(), "second", testing::placing_keys({1, 2}));
    const PlayedGame third = testing::play_game(d.path(), "third", testing::placing_keys({3}));
    auto server = start();
    auto c = server->client();
    ASSERT_EQ(c->Post("/api/entries", submission(kupra_game().log), "application/json")->status, 201);
    ::sync();  // the file's pages clean, as the kernel leaves them in time
    {
        testing::ImmutableFile frozen(path);
        if (frozen.how().empty())
            GTEST_SKIP() << "this file system can make " << path << " neither immutable nor read-only";
        std::cout << "the file made " << frozen.how() << "\n";
        const auto r = c->Post("/api/entries", submission(second.log), "application/json");
        ASSERT_TRUE(r) << "no answer: the server " << (server->process().running() ? "hangs" : "died");
        EXPECT_EQ(r->status, 503) << r->body;
        EXPECT_NE(body_of(r)["error"].get<std::string>().find("cannot be written"), std::string::npos) << r->body;
        EXPECT_EQ(c->Get("/api/entries")->status, 200);
        EXPECT_EQ(c->Get("/world")->status, 200);
    }
    ASSERT_EQ(c->Post("/api/entries", submission(second.log), "application/json")->status, 201);

    const std::string moved = path + ".moved";
    std::filesystem::rename(path, moved);
    for (const std::string& target : {std::string("/api/entries?top=5"), std::string("/api/entries")}) {
        const auto r = target == "/api/entries" ? c->Post(target, submission(third.log), "application/json")
                                                : c->Get(target);
        ASSERT_TRUE(r) << target << ": no answer: the server " << (server->process().running() ? "hangs" : "died");
        EXPECT_EQ(r->status, 503) << target << ": " << r->body;
        EXPECT_NE(r->body.find("moved or removed"), std::string::npos) << target << ": " << r->body;
    }
    EXPECT_FALSE(std::filesystem::exists(path));
    std::filesystem::rename(moved, path);
    EXPECT_EQ(c->Post("/api/entries", submission(third.log), "application/json")->status, 201);
    EXPECT_EQ(body_of(c->Get("/api/entries"))["entries"].size(), 3u);
    EXPECT_TRUE(server->process().running());
}

// The server held to a file size no larger than its table's (as a unit's
// LimitFSIZE or ulimit -f holds it): a submission that would grow the file
// is answered 503 with the reason, where the kernel's signal for a write
// past the limit would end the process; the limit raised, it is taken.
TEST_F(ServerTest, AFileSizeLimitReachedIs503WithTheReasonAndTheServerLives) {
    if (!store_url().starts_with("sqlite:"))
        GTEST_SKIP() << "a limit on the SQLite file; this store is " << store_url();
    const std::string path = store_url().substr(7);
    ScratchDir d("fsize");
    const PlayedGame second = testing::play_game(d.path(), "second", testing::placing_keys({1, 2}));
    auto server = start();
    auto c = server->client();
    ASSERT_EQ(c->Post("/api/entries", submission(kupra_game().log), "application/json")->status, 201);
    const auto size = static_cast<rlim_t>(std::filesystem::file_size(path));
    rlimit held{size, RLIM_INFINITY};  // the soft limit: raised again without privilege
    ASSERT_EQ(::prlimit(server->process().pid(), RLIMIT_FSIZE, &held, nullptr), 0) << std::strerror(errno);
    const auto r = c->Post("/api/entries", submission(second.log), "application/json");
    ASSERT_TRUE(r) << "no answer: the server " << (server->process().running() ? "hangs" : "died");
    EXPECT_EQ(r->status, 503) << r->body;
    EXPECT_NE(r->body.find("as large as this process may write"), std::string::npos) << r->body;
    EXPECT_EQ(body_of(c->Get("/api/entries"))["entries"].size(), 1u);
    const rlimit free{RLIM_INFINITY, RLIM_INFINITY};
    ASSERT_EQ(::prlimit(server->process().pid(), RLIMIT_FSIZE, &free, nullptr), 0) << std::strerror(errno);
    EXPECT_EQ(c->Post("/api/entries", submission(second.log), "application/json")->status, 201);
    EXPECT_TRUE(server->process().running());
}

// A backup taken while the server serves, and restored while it serves:
// the entries, their ranks and their replays come back as they were, and
// what came after the backup is gone. A PostgreSQL table is pg_dump's.
TEST_F(ServerTest, ABackupRestoredGivesBackTheSameEntries) {
    const std::string backup = (dir_.path() / "backup.db").string();
    if (!store_url().starts_with("sqlite:")) {
        admin({"backup", backup}, 1);
        EXPECT_NE(read_bytes(dir_.path() / "admin.err").find("pg_dump --format=custom"), std::string::npos);
        admin({"restore", backup}, 1);
        EXPECT_NE(read_bytes(dir_.path() / "admin.err").find("pg_restore"), std::string::npos);
        return;
    }
    ScratchDir d("backup");
    const PlayedGame second = testing::play_game(d.path(), "second", testing::placing_keys({1, 2}));
    const PlayedGame third = testing::play_game(d.path(), "third", testing::placing_keys({3}));
    auto server = start({"--cache-time", "0"});
    auto c = server->client();
    ASSERT_EQ(c->Post("/api/entries", submission(kupra_game().log), "application/json")->status, 201);
    ASSERT_EQ(c->Post("/api/entries", submission(second.log, base64_encode(second.table)), "application/json")->status,
              201);
    std::ofstream(backup) << "an older backup, replaced whole\n";
    EXPECT_EQ(admin({"backup", backup}), "backed up 2 entries to " + backup + "\n");
    const std::string listed = admin({"list"});
    const json entries = body_of(c->Get("/api/entries"))["entries"];
    std::vector<std::string> replays;
    for (const json& e : entries)
        replays.push_back(c->Get("/api/entries/" + std::to_string(e["id"].get<long>()) + "/replay")->body);

    ASSERT_EQ(c->Post("/api/entries", submission(third.log), "application/json")->status, 201);
    ASSERT_EQ(body_of(c->Get("/api/entries"))["entries"].size(), 3u);
    // A file that is no table is refused and changes nothing.
    const std::string no_table = (dir_.path() / "no-table.db").string();
    std::ofstream(no_table) << "not a table\n";
    admin({"restore", no_table}, 1);
    EXPECT_NE(read_bytes(dir_.path() / "admin.err").find("not a world table"), std::string::npos);
    ASSERT_EQ(body_of(c->Get("/api/entries"))["entries"].size(), 3u);

    EXPECT_EQ(admin({"restore", backup}), "restored 2 entries from " + backup + "\n");
    EXPECT_EQ(body_of(c->Get("/api/entries"))["entries"], entries);
    for (std::size_t i = 0; i < entries.size(); ++i)
        EXPECT_EQ(c->Get("/api/entries/" + std::to_string(entries[i]["id"].get<long>()) + "/replay")->body, replays[i]);
    EXPECT_EQ(admin({"list"}), listed);
    // The game taken after the backup may come again.
    EXPECT_EQ(c->Post("/api/entries", submission(third.log), "application/json")->status, 201);
    server.reset();

    // Into a store that is gone, with no server.
    std::filesystem::remove(store_url().substr(7));
    EXPECT_EQ(admin({"restore", backup}), "restored 2 entries from " + backup + "\n");
    EXPECT_EQ(admin({"list"}), listed);
}

// The sim tool's send: a kept log file to the server, its rank or the
// reason printed, and an exit status a script can tell them by.
TEST_F(ServerTest, TheSimToolSendsAKeptLog) {
    ScratchDir d("send");
    const auto write = [&](const std::string& name, const std::string& text) {
        std::ofstream(d.path() / name, std::ios::binary) << text;
        return (d.path() / name).string();
    };
    const std::string kept = write("kept.keys", kupra_game().log);
    const std::string refused = write("refused.keys", "enter\n");
    auto server = start();
    const std::string url = "http://127.0.0.1:" + std::to_string(server->port());
    const auto send = [&](const std::string& file, const std::string& to) {
        SimProcess sim(KUPRA2_SIM, {"send", file, "--server", to}, d.path() / "send.out", d.path() / "send.err");
        const int status = sim.wait(60s);
        return std::make_pair(status, sim.out() + sim.err());
    };
    const auto [entered, entered_says] = send(kept, url);
    EXPECT_EQ(entered, 0) << entered_says;
    EXPECT_NE(entered_says.find("entered: rank 1, " + std::to_string(lost_score) + " points"), std::string::npos)
        << entered_says;
    const auto [again, again_says] = send(kept, url + "/");
    EXPECT_EQ(again, 0) << again_says;
    EXPECT_NE(again_says.find("already entered: rank 1"), std::string::npos) << again_says;
    const auto [no, no_says] = send(refused, url);
    EXPECT_EQ(no, 1) << no_says;
    EXPECT_NE(no_says.find("refused (422)"), std::string::npos) << no_says;
    server.reset();
    const auto [gone, gone_says] = send(kept, url);
    EXPECT_EQ(gone, 2) << gone_says;
    EXPECT_NE(gone_says.find("cannot reach"), std::string::npos) << gone_says;
}

}  // namespace
}  // namespace kupra2::world
