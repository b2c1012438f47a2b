// The BEST PLAYERS table's file: its exact bytes, the safe save, and what
// happens when the file is missing, short or malformed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>

#include "failing_file_calls.h"
#include "front/best_players.h"
#include "front/high_scores.h"
#include "game_dir.h"
#include "platform/sjis.h"

namespace kupra2 {
namespace {

// Entries in the order of the file below: not in falling order, a name of
// seven letters, one ending in space cells, an empty one, a score of 0.
std::array<HighScoreEntry, 10> sample_table() {
    std::array<HighScoreEntry, 10> t;
    t[0] = {98700, 10, sjis("ＡＢＣＤＥＦＧ"), "2024-05-06"};
    t[1] = {3000, 1, "", "2000-01-01"};
    t[2] = {45600, 4, sjis("ＫＵ") + "    ", "1993-12-31"};
    t[3] = {0, 0, sjis("Ｚ"), "1999-09-09"};
    for (int k = 4; k < 10; ++k) t[k] = {float(k * 100), float(k), "  ", "2001-02-03"};
    return t;
}

const std::string sample_bytes =
    "98700,10,\"\x82\x60\x82\x61\x82\x62\x82\x63\x82\x64\x82\x65\x82\x66\",\"2024-05-06\"\r\n"
    "3000,1,\"\",\"2000-01-01\"\r\n"
    "45600,4,\"\x82\x6A\x82\x74    \",\"1993-12-31\"\r\n"
    "0,0,\"\x82\x79\",\"1999-09-09\"\r\n"
    "400,4,\"  \",\"2001-02-03\"\r\n"
    "500,5,\"  \",\"2001-02-03\"\r\n"
    "600,6,\"  \",\"2001-02-03\"\r\n"
    "700,7,\"  \",\"2001-02-03\"\r\n"
    "800,8,\"  \",\"2001-02-03\"\r\n"
    "900,9,\"  \",\"2001-02-03\"\r\n";

void expect_table(const std::array<HighScoreEntry, 10>& got, const std::array<HighScoreEntry, 10>& want) {
    for (int k = 0; k < 10; ++k) {
        SCOPED_TRACE("entry " + std::to_string(k + 1));
        EXPECT_EQ(got[k].score, want[k].score);
        EXPECT_EQ(got[k].round, want[k].round);
        EXPECT_EQ(got[k].name, want[k].name);
        EXPECT_EQ(got[k].date, want[k].date);
    }
}

std::string asset_bytes() {
    std::ifstream in(std::string(KUPRA2_SOURCE_DIR) + "/assets/KUPRA_2.DAT", std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST(HighScoreFile, SaveWritesTenQuotedCrLfRecords) {
    GameDir d;
    d.g.s.high_scores = sample_table();
    save_high_scores(d.g);
    EXPECT_EQ(d.read_bytes(), sample_bytes);
    EXPECT_EQ(d.files(), std::vector<std::string>{"KUPRA_2.DAT"});
}

TEST(HighScoreFile, LoadKeepsTheFileOrderAndSavingAgainGivesTheSameBytes) {
    GameDir d;
    d.write_bytes(sample_bytes);
    load_high_scores(d.g);
    expect_table(d.g.s.high_scores, sample_table());
    save_high_scores(d.g);
    EXPECT_EQ(d.read_bytes(), sample_bytes);
}

TEST(HighScoreFile, AFailedSaveLeavesTheOldFileWholeAndNoTemporaryFile) {
    for (const FileStep step : {FileStep::open, FileStep::write, FileStep::sync, FileStep::rename}) {
        SCOPED_TRACE(static_cast<int>(step));
        GameDir d;
        d.write_bytes(sample_bytes);
        d.g.s.high_scores = shipped_high_scores();
        FailingFileCalls calls(step);
        d.pf.record_file().calls = &calls;
        EXPECT_THROW(save_high_scores(d.g), FileError);
        EXPECT_EQ(d.read_bytes(), sample_bytes);
        EXPECT_EQ(d.files(), std::vector<std::string>{"KUPRA_2.DAT"});
        // Nothing is left half open: the next save goes through.
        calls.step = FileStep::none;
        save_high_scores(d.g);
        EXPECT_EQ(d.read_bytes(), asset_bytes());
    }
}

TEST(HighScoreFile, MissingFileGivesTheShippedTableAndCreatesNothing) {
    GameDir d;
    d.g.s.high_scores = sample_table();
    load_high_scores(d.g);
    expect_table(d.g.s.high_scores, shipped_high_scores());
    EXPECT_TRUE(d.files().empty());
}

TEST(HighScoreFile, ShortOrMalformedFileIsAFileErrorAndIsLeftAsItWas) {
    const std::string nine_records = sample_bytes.substr(0, sample_bytes.rfind("900,"));
    const std::string thirty_nine_fields = sample_bytes.substr(0, sample_bytes.rfind(",\"2001")) + "\r\n";
    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        {"empty", ""},
        {"nine records", nine_records},
        {"thirty-nine fields", thirty_nine_fields},
        {"score not a number", "abc" + sample_bytes.substr(5)},
        {"round not a number", "98700,\"x\"" + sample_bytes.substr(sample_bytes.find(",\"\x82"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GameDir d;
        d.write_bytes(c.bytes);
        EXPECT_THROW(load_high_scores(d.g), FileError);
        EXPECT_EQ(d.read_bytes(), c.bytes);
        EXPECT_EQ(d.files(), std::vector<std::string>{"KUPRA_2.DAT"});
    }
}

TEST(HighScoreFile, AFileThatIsThereButUnreadableIsNotTakenForAMissingOne) {
    // A link to a score file on a disk that is not mounted must not be
    // replaced by the shipped table at the end of the next game.
    for (const char* what : {"a directory", "a link to nowhere"}) {
        SCOPED_TRACE(what);
        GameDir d;
        const auto path = d.dir / "KUPRA_2.DAT";
        if (std::string(what) == "a directory")
            std::filesystem::create_directory(path);
        else
            std::filesystem::create_symlink(d.dir / "elsewhere" / "KUPRA_2.DAT", path);
        EXPECT_THROW(load_high_scores(d.g), FileError);
        EXPECT_EQ(d.files(), std::vector<std::string>{"KUPRA_2.DAT"});
    }
}

TEST(HighScoreFile, ShippedFileHoldsWhatTheGameWritesFromItsTable) {
    GameDir d;
    d.g.s.high_scores = shipped_high_scores();
    save_high_scores(d.g);
    const std::string shipped = asset_bytes();
    ASSERT_FALSE(shipped.empty()) << "assets/KUPRA_2.DAT is missing";
    EXPECT_EQ(d.read_bytes(), shipped);
    EXPECT_EQ(shipped_table_bytes(), shipped);
}

TEST(HighScoreFile, ShippedTableIsOneTheGameCouldHaveWritten) {
    const auto& t = shipped_high_scores();
    for (int k = 0; k < 10; ++k) {
        SCOPED_TRACE("entry " + std::to_string(k + 1));
        const HighScoreEntry& e = t[k];
        if (k > 0) {
            EXPECT_LT(e.score, t[k - 1].score);
        }
        // Points come as (lines)^2 x 100.
        EXPECT_EQ(std::fmod(e.score, 100.0f), 0.0f);
        EXPECT_GT(e.score, 0);
        EXPECT_EQ(e.round, std::floor(e.round));
        EXPECT_GE(e.round, 0);
        EXPECT_LE(e.round, 10);
        // Up to seven full-width capitals, two bytes each.
        EXPECT_EQ(e.name.size() % 2, 0u);
        EXPECT_LE(e.name.size(), 14u);
        for (std::size_t i = 0; i < e.name.size(); i += 2) {
            EXPECT_EQ(static_cast<unsigned char>(e.name[i]), 0x82);
            EXPECT_GE(static_cast<unsigned char>(e.name[i + 1]), 0x60);
            EXPECT_LE(static_cast<unsigned char>(e.name[i + 1]), 0x79);
        }
        ASSERT_EQ(e.date.size(), 10u);
        for (int i = 0; i < 10; ++i) {
            const bool dash = i == 4 || i == 7;
            EXPECT_EQ(e.date[i] == '-', dash) << e.date;
            EXPECT_EQ(std::isdigit(static_cast<unsigned char>(e.date[i])) != 0, !dash) << e.date;
        }
    }
}

// --- the save at the end of a game, beside other games ----------------------

// A table from scores, entry k named by the k-th letter (or by `names`).
HighScoreTable table_of(const std::vector<float>& scores, const std::string& names = "ABCDEFGHIJ") {
    HighScoreTable t;
    for (int k = 0; k < 10; ++k) t[k] = {scores[k], float(k % 11), sjis("Ａ") + names.substr(k, 1), "2001-02-03"};
    return t;
}

std::string bytes_of(const HighScoreTable& t) {
    std::string bytes;
    for (const HighScoreEntry& e : t) bytes += format_record({double(e.score), double(e.round), e.name, e.date});
    return bytes;
}

// One game's end: the table it loads, its result placed and named; then
// another game's save (or none), then this game's own save.
struct GameEnd {
    const char* what;
    std::vector<float> loaded;
    float score;
    std::optional<std::vector<float>> other;  // the file at the save; none: removed
    std::vector<float> saved;                 // the scores the file ends with
    int mine_at;                              // where this game's result ends, or 0
};

TEST(HighScoreFile, AGameEndingBesideAnotherPlacesItsResultInTheOthersTable) {
    const std::vector<float> base = {9000, 8000, 7000, 6000, 5000, 4000, 3000, 0, 0, 0};
    const GameEnd cases[] = {
        {"no other game", base, 800, base, {9000, 8000, 7000, 6000, 5000, 4000, 3000, 800, 0, 0}, 8},
        {"another placed above",
         base,
         800,
         std::vector<float>{9000, 8000, 7000, 6000, 5000, 4000, 3000, 2900, 0, 0},
         {9000, 8000, 7000, 6000, 5000, 4000, 3000, 2900, 800, 0},
         9},
        {"another placed below",
         base,
         2900,
         std::vector<float>{9000, 8000, 7000, 6000, 5000, 4000, 3000, 800, 0, 0},
         {9000, 8000, 7000, 6000, 5000, 4000, 3000, 2900, 800, 0},
         8},
        // The same rule as ever: an equal score takes that entry's place.
        {"another with the same score",
         base,
         2900,
         std::vector<float>{9000, 8000, 7000, 6000, 5000, 4000, 3000, 2900, 0, 0},
         {9000, 8000, 7000, 6000, 5000, 4000, 3000, 2900, 0, 0},
         8},
        {"others filled the table",
         base,
         800,
         std::vector<float>{9000, 8000, 7000, 6000, 5000, 4000, 3000, 2900, 2800, 2700},
         {9000, 8000, 7000, 6000, 5000, 4000, 3000, 2900, 2800, 2700},
         0},
        {"a result that takes no place",
         {9000, 8000, 7000, 6000, 5000, 4000, 3000, 2000, 1000, 900},
         800,
         std::vector<float>{9000, 8000, 7000, 6000, 5000, 4000, 3000, 2900, 2000, 1000},
         {9000, 8000, 7000, 6000, 5000, 4000, 3000, 2900, 2000, 1000},
         0},
        {"the file removed meanwhile",
         base,
         800,
         std::nullopt,
         {9000, 8000, 7000, 6000, 5000, 4000, 3000, 800, 0, 0},
         8},
    };
    for (const GameEnd& c : cases) {
        SCOPED_TRACE(c.what);
        GameDir d;
        d.write_bytes(bytes_of(table_of(c.loaded)));
        load_high_scores(d.g);
        const HighScoreTable as_loaded = d.g.s.high_scores;
        const int place = make_place(d.g.s.high_scores, c.score);
        const HighScoreEntry mine = {c.score, 1, sjis("ＭＥ"), "2024-05-06"};
        if (place != no_highlight) d.g.s.high_scores[place - 1] = mine;
        // The other game's table has names of its own.
        const HighScoreTable other = !c.other || *c.other == c.loaded ? table_of(c.loaded)
                                                                      : table_of(*c.other, "KLMNOPQRST");
        if (c.other)
            d.write_bytes(bytes_of(other));
        else
            std::filesystem::remove(d.dir / "KUPRA_2.DAT");

        save_high_scores(d.g, as_loaded, place);

        load_high_scores(d.g);
        const HighScoreTable& saved = d.g.s.high_scores;
        for (int k = 0; k < 10; ++k) {
            SCOPED_TRACE("entry " + std::to_string(k + 1));
            EXPECT_EQ(saved[k].score, c.saved[k]);
            // Every entry is whole: this game's result, or one of the table
            // it was placed in.
            const HighScoreTable& from = c.other ? other : as_loaded;
            const bool is_mine = saved[k].name == mine.name;
            EXPECT_EQ(is_mine, k + 1 == c.mine_at);
            if (is_mine) {
                EXPECT_EQ(saved[k].date, mine.date);
            } else {
                const bool found = std::any_of(from.begin(), from.end(), [&](const HighScoreEntry& e) {
                    return e.score == saved[k].score && e.name == saved[k].name && e.date == saved[k].date;
                });
                EXPECT_TRUE(found) << "entry " << k + 1 << " is nobody's";
            }
        }
        EXPECT_EQ(d.files(), std::vector<std::string>{"KUPRA_2.DAT"});
    }
}

TEST(HighScoreFile, AFileSpoiledSinceItWasLoadedIsAFileErrorAtTheSaveAndIsLeftAsItIs) {
    GameDir d;
    d.write_bytes(sample_bytes);
    load_high_scores(d.g);
    const HighScoreTable as_loaded = d.g.s.high_scores;
    d.write_bytes("edited by hand,");
    EXPECT_THROW(save_high_scores(d.g, as_loaded, 1), FileError);
    EXPECT_EQ(d.read_bytes(), "edited by hand,");
    EXPECT_EQ(d.files(), std::vector<std::string>{"KUPRA_2.DAT"});
}

TEST(HighScoreFile, AReadOnlyFileIsShownButNotWritten) {
    GameDir d;
    d.write_bytes(sample_bytes);
    std::filesystem::permissions(d.dir / "KUPRA_2.DAT", std::filesystem::perms(0444));
    load_high_scores(d.g);
    expect_table(d.g.s.high_scores, sample_table());
    const HighScoreTable as_loaded = d.g.s.high_scores;
    try {
        save_high_scores(d.g, as_loaded, no_highlight);
        ADD_FAILURE() << "wrote a read-only file";
    } catch (const FileError& e) {
        EXPECT_STREQ(e.what(), "KUPRA_2.DAT: is read-only");
    }
    EXPECT_EQ(d.read_bytes(), sample_bytes);
    EXPECT_EQ(d.files(), std::vector<std::string>{"KUPRA_2.DAT"});
}

// A host that keeps the file somewhere of its own (as the browser does):
// it hears each read and the save's lock, and brings in its copy.
struct KeepingHost : HeadlessHost {
    std::vector<std::string> heard;
    std::optional<std::string> copy_at_lock;  // written into the folder when the lock is taken
    std::filesystem::path dir;
    bool fail_keep = false;
    void file_to_read(const std::string& name) override { heard.push_back("read " + name); }
    void file_locked(const std::string& name) override {
        heard.push_back("lock " + name);
        if (copy_at_lock) std::ofstream(dir / name, std::ios::binary) << *copy_at_lock;
    }
    void file_unlocked(const std::string& name) override { heard.push_back("unlock " + name); }
    void file_saved(const std::string& name, const std::optional<std::string>&, const std::string&) override {
        heard.push_back("saved " + name);
        if (fail_keep) throw FileError(name, "not kept");
    }
};

TEST(HighScoreFile, AHostKeepingTheFileBringsItsCopyInUnderTheLockAndHearsTheSaveBeforeTheUnlock) {
    BasicGameDir<KeepingHost> d;
    d.host.dir = d.dir;
    const std::vector<float> base = {9000, 8000, 7000, 6000, 5000, 4000, 3000, 0, 0, 0};
    d.write_bytes(bytes_of(table_of(base)));
    load_high_scores(d.g);
    const HighScoreTable as_loaded = d.g.s.high_scores;
    const int place = make_place(d.g.s.high_scores, 800);
    d.g.s.high_scores[place - 1] = {800, 1, sjis("ＭＥ"), "2024-05-06"};
    // Another tab saved 2900 meanwhile; only the host's copy knows it.
    d.host.copy_at_lock = bytes_of(table_of({9000, 8000, 7000, 6000, 5000, 4000, 3000, 2900, 0, 0}, "KLMNOPQRST"));
    d.host.heard.clear();
    save_high_scores(d.g, as_loaded, place);
    EXPECT_EQ(d.host.heard, (std::vector<std::string>{"lock KUPRA_2.DAT", "read KUPRA_2.DAT", "saved KUPRA_2.DAT",
                                                      "unlock KUPRA_2.DAT"}));
    d.host.copy_at_lock.reset();
    load_high_scores(d.g);
    EXPECT_EQ(d.g.s.high_scores[7].score, 2900);
    EXPECT_EQ(d.g.s.high_scores[8].score, 800);
    EXPECT_EQ(d.g.s.high_scores[8].name, sjis("ＭＥ"));
}

TEST(HighScoreFile, TheHostsLockGoesWithEveryFailureOfTheSave) {
    struct Case {
        const char* what;
        FileStep fail_at;  // the record file's failing step
        bool fail_keep;    // the host cannot keep the saved file
        std::vector<std::string> heard;
    };
    const Case cases[] = {
        {"the write fails", FileStep::rename, false, {"lock KUPRA_2.DAT", "read KUPRA_2.DAT", "unlock KUPRA_2.DAT"}},
        {"the re-read fails", FileStep::read, false, {"lock KUPRA_2.DAT", "read KUPRA_2.DAT", "unlock KUPRA_2.DAT"}},
        {"the host cannot keep it",
         FileStep::none,
         true,
         {"lock KUPRA_2.DAT", "read KUPRA_2.DAT", "saved KUPRA_2.DAT", "unlock KUPRA_2.DAT"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BasicGameDir<KeepingHost> d;
        d.write_bytes(sample_bytes);
        load_high_scores(d.g);
        const HighScoreTable as_loaded = d.g.s.high_scores;
        FailingFileCalls calls(c.fail_at);
        d.pf.record_file().calls = &calls;
        d.host.fail_keep = c.fail_keep;
        d.host.heard.clear();
        EXPECT_THROW(save_high_scores(d.g, as_loaded, no_highlight), FileError);
        EXPECT_EQ(d.host.heard, c.heard);
        // The next save takes the lock afresh.
        calls.step = FileStep::none;
        d.host.fail_keep = false;
        d.host.heard.clear();
        save_high_scores(d.g, as_loaded, no_highlight);
        EXPECT_EQ(d.host.heard.front(), "lock KUPRA_2.DAT");
        EXPECT_EQ(d.host.heard.back(), "unlock KUPRA_2.DAT");
    }
}

// A score beyond the single-precision range (a file edited by hand) shows
// as the widest score, and the table saved with it reads again.
TEST(HighScoreFile, AScoreBeyondSinglePrecisionIsTheLargestAndSavesAsANumberTheReaderTakes) {
    GameDir d;
    d.write_bytes("1e39" + sample_bytes.substr(sample_bytes.find(',')));
    load_high_scores(d.g);
    EXPECT_EQ(d.g.s.high_scores[0].score, std::numeric_limits<float>::max());
    save_high_scores(d.g);
    EXPECT_EQ(d.read_bytes().substr(0, 14), "3.4028235e+38,");
    load_high_scores(d.g);
    EXPECT_EQ(d.g.s.high_scores[0].score, std::numeric_limits<float>::max());
}

}  // namespace
}  // namespace kupra2
