// Sound, keys, the quit key, the random source, the date and the record
// file, on the headless host.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "failing_file_calls.h"
#include "held_lock.h"
#include "host/headless/headless_host.h"
#include "platform/clock.h"
#include "platform/keys.h"
#include "platform/platform.h"
#include "platform/random.h"
#include "platform/record_file.h"
#include "platform/sjis.h"
#include "platform/sound.h"

namespace kupra2 {
namespace {

namespace fs = std::filesystem;

// --- music strings ---------------------------------------------------------------

std::vector<double> frequencies(const std::vector<Note>& notes) {
    // The list keeps the order of the notes, so a test can compare a whole tune with one vector.
    std::vector<double> f;
    for (const Note& n : notes) f.push_back(n.frequency);
    return f;
}

// With A at 440 Hz each semitone is a factor of 2^(1/12). C lies nine semitones below A, so 440 *
// 2^(-9/12) = 261.626. The table is rounded to three places, hence the tolerance of 0.001; A is
// the reference pitch and is checked again below without that rounding.
TEST(Music, OctaveFourHoldsA440AndRunsFromCToB) {
    const auto notes = parse_music("CDEFGAB");
    const double expected[7] = {261.626, 293.665, 329.628, 349.228, 391.995, 440.0, 493.883};
    ASSERT_EQ(notes.size(), 7u);
    for (int i = 0; i < 7; ++i) {
        EXPECT_NEAR(notes[i].frequency, expected[i], 0.001) << "note " << i;
        EXPECT_DOUBLE_EQ(notes[i].seconds, 0.5) << "T120 quarter note";  // the default tempo
    }
    EXPECT_DOUBLE_EQ(notes[5].frequency, 440.0);
}

// Covers the commands T and O as well as the note letters. Frequencies and lengths are compared
// exactly, since both strings must go through the same arithmetic.
TEST(Music, LowerAndUpperCaseSoundTheSame) {
    const auto upper = parse_music("T250O5CDEFGAB");
    const auto lower = parse_music("t250o5cdefgab");
    ASSERT_EQ(upper.size(), 7u);
    ASSERT_EQ(lower.size(), 7u);
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(lower[i].frequency, upper[i].frequency);
        EXPECT_EQ(lower[i].seconds, upper[i].seconds);
    }
}

// A quarter note lasts 60 / T seconds: T250 gives 60 / 250 = 0.24 s and T120 gives 0.5 s. The last
// case has no T at all and must give the same 0.5 s as an explicit T120.
TEST(Music, TempoCountsQuarterNotesAMinute) {
    const struct {
        const char* music;
        double seconds;
    } cases[] = {{"T250A", 60.0 / 250}, {"T255A", 60.0 / 255}, {"T120A", 0.5}, {"A", 0.5}};
    for (const auto& c : cases) {
        const auto notes = parse_music(c.music);
        ASSERT_EQ(notes.size(), 1u) << c.music;
        EXPECT_DOUBLE_EQ(notes[0].seconds, c.seconds) << c.music;
    }
}

// The vectors are compared with no tolerance, so the octaves of A must come out as exact doubles:
// 110, 220, 440, 880.
TEST(Music, OctaveNumberDoublesThePitchPerStep) {
    const auto notes = parse_music("O2AO3AO4AO5A");
    const std::vector<double> expected = {110, 220, 440, 880};
    EXPECT_EQ(frequencies(notes), expected);
    // B of one octave lies just below C of the next.
    const auto bc = parse_music("O3BO4C");
    ASSERT_EQ(bc.size(), 2u);
    EXPECT_NEAR(bc[0].frequency, 246.942, 0.001);
    EXPECT_NEAR(bc[1].frequency, 261.626, 0.001);
}

// Blanks between the items are skipped and make no notes: the string has four letters that sound
// and must give four notes. O2 puts C at 65.406 Hz and O5, three octaves up, at eight times that,
// 523.251 Hz, while T250 set once at the front holds for all four.
TEST(Music, TempoAndOctaveStayForTheRestOfTheString) {
    const auto notes = parse_music("T250 O2 c a O5 c a");
    ASSERT_EQ(notes.size(), 4u);
    EXPECT_NEAR(notes[0].frequency, 65.406, 0.001);
    EXPECT_DOUBLE_EQ(notes[1].frequency, 110);
    EXPECT_NEAR(notes[2].frequency, 523.251, 0.001);
    EXPECT_DOUBLE_EQ(notes[3].frequency, 880);
    for (const Note& n : notes) EXPECT_DOUBLE_EQ(n.seconds, 60.0 / 250);
    // A new string starts again from T120 O4.
    EXPECT_EQ(frequencies(parse_music("A")), std::vector<double>{440});
}

// The lengths given to play_tone count ticks, not seconds. The tones and the beep make 0.2 + 3 + 1
// = 4.2 ticks, or 4.2 / 18.2 = 0.231 s; the three notes at T250 add 3 * 0.24 = 0.72 s, so the
// host's total is about 0.951 s. The log holds each call's arguments as they were passed, before
// any conversion to seconds.
TEST(Sound, EverySoundIsRecordedInOrderAndBlocksForItsLength) {
    HeadlessHost host;
    Platform p(host);
    p.play_tone(1500, 0.2);
    p.play_music("T250O4CDE");
    p.beep();
    p.play_tone(800, 3);
    const std::vector<std::string> expected = {"tone 1500 0.2", "music T250O4CDE", "beep", "tone 800 3"};
    EXPECT_EQ(host.sound_log, expected);
    // A tick is 1/18.2 s; the beep lasts one tick.
    EXPECT_NEAR(host.sound_seconds, (0.2 + 1 + 3) / 18.2 + 3 * 0.24, 1e-9);
}

// --- keys -----------------------------------------------------------------------

TEST(Keys, KeyStringsHaveTheMachinesCodes) {
    EXPECT_EQ(keys::enter, std::string(1, '\x0D'));
    EXPECT_EQ(keys::escape, std::string(1, '\x1B'));
    EXPECT_EQ(keys::up, std::string("\x00\x48", 2));
    EXPECT_EQ(keys::down, std::string("\x00\x50", 2));
    EXPECT_EQ(keys::left, std::string("\x00\x4B", 2));
    EXPECT_EQ(keys::right, std::string("\x00\x4D", 2));
    EXPECT_TRUE(keys::none.empty());
    EXPECT_EQ(keys::describe(keys::left), "left");
    EXPECT_EQ(keys::describe("."), "char .");
    EXPECT_EQ(keys::describe(""), "none");
    EXPECT_EQ(keys::describe(std::string("\x00\x47", 2)), "bytes 00 47");
}

// Scripts, logs and tools read and write keys through the one table: every
// key with a name comes back from it, and so does every printable key.
TEST(Keys, ScriptNamesGoBothWays) {
    // The keys tried are the named ones and the 95 printable ASCII characters from 0x20 to 0x7E;
    // 0x7F is left out and must have no name.
    std::vector<std::string> all;
    for (const keys::NamedKey& k : keys::named) all.push_back(k.key);
    for (char c = 0x20; c < 0x7F; ++c) all.push_back(std::string(1, c));
    for (const std::string& key : all) {
        const std::optional<std::string> name = keys::script_name(key);
        // The check has to be fatal, because the lines after it dereference the optional.
        ASSERT_TRUE(name) << keys::describe(key);
        EXPECT_EQ(keys::from_script_name(*name), key) << *name;
        EXPECT_EQ(keys::describe(key), *name);
    }
    // The name holds two blanks: the first separates the word from the key, the second is the key
    // itself.
    EXPECT_EQ(keys::script_name(" "), "char  ");
    EXPECT_EQ(keys::script_name("\x7f"), std::nullopt);
    EXPECT_EQ(keys::script_name(std::string("\x00\x47", 2)), std::nullopt);
    EXPECT_EQ(keys::script_name(""), std::nullopt);
    // Names must match exactly, in case and in blanks: "enter " is refused here, although a script
    // line is trimmed before its name is looked up. "quit" and "wait 1" are items of a script but
    // not keys, so they have no key string either.
    for (std::string_view bad : {"", "char", "char ", "char ab", "Enter", "enter ", "quit", "wait 1", "char \x7f"})
        EXPECT_EQ(keys::from_script_name(bad), std::nullopt) << bad;
}

// Turns script text into the items a HeadlessHost plays back. A bad line leaves as the parser's
// std::runtime_error, which the tests of bad lines catch.
std::vector<ScriptItem> script_of(const std::string& text) {
    std::istringstream in(text);
    return parse_key_script(in);
}

// The script covers what the parser must put up with: a comment, a blank line, a CR before the
// line end and blanks around a name. "char  " must still keep its second blank, which is the key.
TEST(KeyScript, EachItemGivesOnePoll) {
    HeadlessHost host(
        script_of("# the menu\n"
                  "down\r\n"
                  "\n"
                  "  enter  \n"
                  "wait 2\n"
                  "left\n"
                  "right\n"
                  "up\n"
                  "esc\n"
                  "char a\n"
                  "char  \n"
                  "char ;\n"
                  "wait 0\n"
                  "char 9\n"));
    // "wait 2" takes two polls that return no key, and "wait 0" takes none, so "9" comes straight
    // after ";". The last two empty strings are polls made after the script has run out.
    const std::vector<std::string> expected = {keys::down,   keys::enter, "",  "",  keys::left, keys::right, keys::up,
                                               keys::escape, "a",         " ", ";", "9",        "",          ""};
    std::vector<std::string> got;
    for (std::size_t i = 0; i < expected.size(); ++i) got.push_back(host.poll_key());
    EXPECT_EQ(got, expected);
    // Polls that return no key count too, including those past the end of the script.
    EXPECT_EQ(host.polls, static_cast<long>(expected.size()));
}

TEST(KeyScript, BadLinesAreRejectedWithTheirNumber) {
    for (const char* bad : {"jump", "wait", "wait -1", "wait x", "wait 3 4", "char ab", "char", "Enter"}) {
        SCOPED_TRACE(bad);
        try {
            script_of(std::string("enter\n") + bad + "\n");
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("line 2"), std::string::npos) << e.what();
        }
    }
}

// An error message quotes at most the first 40 characters of the bad line, followed by "...", and
// shows control and non-ASCII bytes as \xNN. A huge or binary script can therefore neither flood a
// terminal nor send it escape sequences.
TEST(KeyScript, ALongOrBinaryLineIsShownOnlyInItsStart) {
    struct Case {
        const char* what;
        std::string line;
        std::string shown;
    };
    // The third line is "# " and max_key_script_line - 1 dashes, one character over the limit, so
    // it is refused although it is a comment; its quoted part is the two characters of "# " and 38
    // dashes. With one dash fewer the line is exactly as long as allowed, which the last check of
    // this test accepts.
    const Case cases[] = {
        {"a megabyte", std::string(1 << 20, 'x'), std::string(40, 'x') + "..."},
        {"binary", std::string("\x00\x01\xFE\x1B[2J", 8), "\\x00\\x01\\xFE\\x1B[2J"},
        {"just too long", "# " + std::string(max_key_script_line - 1, '-'), "# " + std::string(38, '-') + "..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            script_of("enter\n" + c.line + "\nenter\n");
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& e) {
            const std::string message = e.what();
            // The message must begin with the line number, which is why rfind is asked only about
            // position 0.
            EXPECT_EQ(message.rfind("key script line 2", 0), 0u) << message;
            EXPECT_NE(message.find(": " + c.shown), std::string::npos) << message;
            EXPECT_LT(message.size(), 120u);
        }
    }
    // A comment as long as a line may be is only a comment.
    EXPECT_EQ(script_of("# " + std::string(max_key_script_line - 2, '-') + "\nenter\n").size(), 1u);
}

// By default a script that has run out gives "no key" for good, so a program may go on polling.
// Once stop_at_script_end is set, the next poll throws HostStop instead, and its reason tells this
// end from the poll limit.
TEST(KeyScript, EndOfScriptStopsTheRunOnlyWhenAsked) {
    HeadlessHost host(script_of("enter\n"));
    EXPECT_EQ(host.poll_key(), keys::enter);
    EXPECT_EQ(host.poll_key(), "");
    host.stop_at_script_end = true;
    try {
        host.poll_key();
        ADD_FAILURE() << "no stop";
    } catch (const HostStop& s) {
        EXPECT_EQ(s.reason, HostStop::Reason::script_end);
    }
}

// The limit is the number of polls that still return: with 3, the first three give no key and the
// fourth throws. This ends a program that would otherwise wait for a key for ever.
TEST(KeyScript, PollLimitStopsTheRun) {
    HeadlessHost host;
    host.max_polls = 3;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(host.poll_key(), "");
    try {
        host.poll_key();
        ADD_FAILURE() << "no stop";
    } catch (const HostStop& s) {
        EXPECT_EQ(s.reason, HostStop::Reason::poll_limit);
    }
}

TEST(QuitKey, RunsTheHandlerAtTheNextCallOnceOneIsSet) {
    {
        // No handler yet: the key press waits.
        HeadlessHost host(script_of("quit\nenter\n"));
        Platform p(host);
        // The quit item uses up a poll and returns no key. It only leaves the quit pending, and
        // the poll after it still returns enter.
        EXPECT_EQ(p.poll_key(), "");
        EXPECT_TRUE(host.quit_pending());
        EXPECT_EQ(p.poll_key(), keys::enter);
    }
    {
        // The poll of "left" comes before the quit item is reached, so it returns as usual even
        // though a handler is already set.
        HeadlessHost host(script_of("left\nquit\nright\n"));
        Platform p(host);
        bool ran = false;
        p.on_quit_key([&] { ran = true; });
        EXPECT_EQ(p.poll_key(), keys::left);
        // The handler doesn't run at the checkpoint itself. The call throws QuitKey, so that the
        // stack unwinds first, and whoever catches it calls run_quit_handler. Until then the quit
        // stays in force, as the beep below shows by throwing too.
        EXPECT_THROW(p.poll_key(), QuitKey);
        EXPECT_THROW(p.beep(), QuitKey);  // every service call is a checkpoint
        p.run_quit_handler();
        EXPECT_TRUE(ran);
        // Running the handler disarms the quit key, so a later service call isn't stopped by the
        // same setting again.
        EXPECT_FALSE(p.quit_armed());
    }
}

// --- the screen ----------------------------------------------------------------

TEST(ClearScreen, TextOnlyKeepsTheGraphicsAndTheWholeClearBlanksTheActivePage) {
    // Page 0 is filled with colour 3 and page 1 with colour 5, so that a pixel tells which page a
    // clear has touched. After select_pages(1, 0) drawing goes to page 1, the first argument.
    HeadlessHost host;
    Platform p(host);
    p.gfx.fill_box({0, 0}, {639, 399}, 3);
    p.gfx.select_pages(1, 0);
    p.gfx.fill_box({0, 0}, {639, 399}, 5);
    p.text.move_text_cursor(5, 9);
    p.text.print_text_inline("ab");
    p.clear_screen(Machine::Clear::text_only);
    // The text-only clear must leave the graphics of the active page, empty the text cells and put
    // the cursor back at row 1, column 1. The second print relies on that: it writes at (1, 1)
    // without moving the cursor.
    EXPECT_EQ(p.gfx.page_pixel(1, 7, 7), 5);
    EXPECT_EQ(p.text.text_cell(5, 9).kind, TextCell::empty);
    EXPECT_EQ(p.text.cursor_row(), 1);
    EXPECT_EQ(p.text.cursor_col(), 1);
    p.text.print_text_inline("ab");
    p.clear_screen();
    EXPECT_EQ(p.text.text_cell(1, 1).kind, TextCell::empty);
    EXPECT_EQ(p.gfx.page_pixel(1, 7, 7), 0);
    EXPECT_EQ(p.gfx.page_pixel(0, 7, 7), 3);  // only the active page
}

// --- random, date --------------------------------------------------------------

TEST(Random, SequenceIsFixedFromTheStart) {
    // The first values, as multiples of 2^-24.
    const float first[6] = {15058611 / 16777216.0f, 10186663 / 16777216.0f, 16054762 / 16777216.0f,
                            2787279 / 16777216.0f,  13190818 / 16777216.0f, 8382437 / 16777216.0f};
    // Platform a draws its six values before b draws its first. A generator shared between the two
    // would give b the seventh value onwards and fail the second loop. The integers are below
    // 2^24, so a float holds them exactly and the results can be compared without a tolerance.
    HeadlessHost h1, h2;
    Platform a(h1), b(h2);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(a.random_unit(), first[i]) << "value " << i + 1;
    for (int i = 0; i < 6; ++i) EXPECT_EQ(b.random_unit(), first[i]) << "value " << i + 1;
}

TEST(Random, ValuesLieInZeroToOne) {
    // Out of 200000 even draws about 200 fall below 0.001 and as many above 0.999, and the mean
    // strays from 0.5 by well under 0.01. The bounds are thus wide, and a generator that misses
    // part of the range or leans to one side still breaks them. Zero is allowed as a value, one is
    // not.
    Random r;
    float lo = 1, hi = 0;
    double sum = 0;
    const int n = 200000;
    for (int i = 0; i < n; ++i) {
        const float v = r.next();
        ASSERT_GE(v, 0.0f);
        ASSERT_LT(v, 1.0f);
        lo = std::min(lo, v);
        hi = std::max(hi, v);
        sum += v;
    }
    EXPECT_LT(lo, 0.001f);
    EXPECT_GT(hi, 0.999f);
    EXPECT_NEAR(sum / n, 0.5, 0.01);
}

TEST(Date, TodayIsTenCharactersYearMonthDay) {
    // The real date changes from day to day, so only its form can be checked: digits everywhere
    // but at positions 4 and 7. The cast matters because isdigit is undefined for a negative char.
    const std::string t = host_today();
    ASSERT_EQ(t.size(), 10u);
    for (int i : {0, 1, 2, 3, 5, 6, 8, 9}) EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(t[i]))) << t;
    EXPECT_EQ(t[4], '-');
    EXPECT_EQ(t[7], '-');
    HeadlessHost host;
    // A date set on the headless host is what the platform passes on, which lets a test fix the
    // date that goes into a record.
    host.date = "1993-07-01";
    Platform p(host);
    EXPECT_EQ(p.today_string(), "1993-07-01");
}

// --- the record file ---------------------------------------------------------------

// A fresh directory for one test, removed afterwards.
class RecordFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X's in the string it is given, so it needs a writable buffer, and
        // tmpl holds the real name afterwards.
        std::string tmpl = (fs::temp_directory_path() / "kupra2-records-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
    }
    void TearDown() override { fs::remove_all(dir); }

    // A file that is missing or can't be opened reads as an empty string, not as an error. The
    // whole file goes into memory, so the tests with a gigabyte file don't use this.
    std::string read_bytes(const std::string& name) const {
        std::ifstream in(dir / name, std::ios::binary);
        std::ostringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // The stream is a temporary, closed at the end of the statement, so the bytes are in the file
    // before the caller goes on. An existing file is cut to nothing first, and a symbolic link is
    // followed.
    void write_bytes(const std::string& name, const std::string& bytes) const {
        std::ofstream(dir / name, std::ios::binary) << bytes;
    }
    // Lists temporary and lock files too, which is how the tests see that a save has left nothing
    // behind. The order is whatever the directory gives, so a test that expects several names must
    // sort them.
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
        return names;
    }

    fs::path dir;
};

// One line of the table. The members stand in the order of the fields in the file, an order that
// save and load both follow; the name is held as Shift-JIS bytes.
struct Entry {
    double score;
    double round;
    std::string name;
    std::string date;
};

// Ten entries with the cases that matter: an empty name, a name ending in
// space cells, a name of seven letters, a score of 0.
std::vector<Entry> sample_table() {
    std::vector<Entry> t;
    t.push_back({98700, 10, sjis("ＡＢＣＤＥＦＧ"), "2024-05-06"});
    t.push_back({45600, 4, sjis("ＫＵ") + "    ", "1993-12-31"});
    t.push_back({3000, 1, "", "2000-01-01"});
    // The six entries have scores 600 down to 100 and rounds k % 3: k = 4 gives 600 and 1, k = 9
    // gives 100 and 0.
    for (int k = 4; k <= 9; ++k) t.push_back({double(1000 - k * 100), double(k % 3), sjis("Ｚ"), "2001-02-03"});
    t.push_back({0, 0, "", "1999-09-09"});
    return t;
}

// What sample_table must look like on disk, byte for byte: ten lines of four fields, each ended by
// CR LF. The two have to be changed together.
const char* const sample_bytes =
    "98700,10,\"\x82\x60\x82\x61\x82\x62\x82\x63\x82\x64\x82\x65\x82\x66\",\"2024-05-06\"\r\n"
    "45600,4,\"\x82\x6A\x82\x74    \",\"1993-12-31\"\r\n"
    "3000,1,\"\",\"2000-01-01\"\r\n"
    "600,1,\"\x82\x79\",\"2001-02-03\"\r\n"
    "500,2,\"\x82\x79\",\"2001-02-03\"\r\n"
    "400,0,\"\x82\x79\",\"2001-02-03\"\r\n"
    "300,1,\"\x82\x79\",\"2001-02-03\"\r\n"
    "200,2,\"\x82\x79\",\"2001-02-03\"\r\n"
    "100,0,\"\x82\x79\",\"2001-02-03\"\r\n"
    "0,0,\"\",\"1999-09-09\"\r\n";

// Nothing takes the place of the old file until close_all, so a FileError from any of the three
// calls counts as a failed save. The initializer list fixes the order of the fields.
void save(RecordFile& f, const std::vector<Entry>& table) {
    f.open_write("KUPRA_2.DAT");
    for (const Entry& e : table) f.write_record({e.score, e.round, e.name, e.date});
    f.close_all();
}

// Always asks for ten entries of four fields, forty reads, however many the file holds; a shorter
// file ends in a FileError. The type of the member chooses between reading a number and reading a
// text.
std::vector<Entry> load(RecordFile& f) {
    std::vector<Entry> table(10);
    f.open_read("KUPRA_2.DAT");
    for (Entry& e : table) {
        f.read_field(e.score);
        f.read_field(e.round);
        f.read_field(e.name);
        f.read_field(e.date);
    }
    f.close_all();
    return table;
}

// Whole numbers are written without a decimal point, texts are quoted even when empty, and there
// is no comma before the CR LF. Negative zero must lose its sign, or a score of 0 could be written
// as "-0".
TEST(RecordFormat, DigitsQuotedTextsCommasAndCrLf) {
    EXPECT_EQ(format_record({1234.0, 3.0, std::string("\x82\x60"), std::string("2024-05-06")}),
              "1234,3,\"\x82\x60\",\"2024-05-06\"\r\n");
    EXPECT_EQ(format_record({0.0, 10.0, std::string(), std::string("x")}), "0,10,\"\",\"x\"\r\n");
    EXPECT_EQ(format_record({-0.0}), "0\r\n");
}

TEST_F(RecordFileTest, SavedTableHasTheExactBytes) {
    RecordFile f(dir);
    save(f, sample_table());
    EXPECT_EQ(read_bytes("KUPRA_2.DAT"), sample_bytes);
    // The directory must hold the one file only: neither the temporary file nor the lock outlives
    // a successful save.
    EXPECT_EQ(files(), std::vector<std::string>{"KUPRA_2.DAT"});
}

// Loading and saving an unchanged table must give the same bytes, so the blanks at the end of a
// name and the empty names have to survive the trip.
TEST_F(RecordFileTest, LoadReadsTheFieldsBackAndSaveReproducesTheFile) {
    write_bytes("KUPRA_2.DAT", sample_bytes);
    RecordFile f(dir);
    const std::vector<Entry> table = load(f);
    const std::vector<Entry> expected = sample_table();
    for (int k = 0; k < 10; ++k) {
        SCOPED_TRACE(k + 1);
        EXPECT_EQ(table[k].score, expected[k].score);
        EXPECT_EQ(table[k].round, expected[k].round);
        EXPECT_EQ(table[k].name, expected[k].name);
        EXPECT_EQ(table[k].date, expected[k].date);
    }
    save(f, table);
    EXPECT_EQ(read_bytes("KUPRA_2.DAT"), sample_bytes);
}

// The tail has a quote that is never closed, which a reader that went on past the table would
// stumble over. The date of entry 9, counted from 0, is the fortieth field.
TEST_F(RecordFileTest, FieldsAfterTheFortiethAreNeverRead) {
    write_bytes("KUPRA_2.DAT", std::string(sample_bytes) + "garbage,\"\r\n\x1A");
    RecordFile f(dir);
    EXPECT_EQ(load(f)[9].date, "1999-09-09");
}

TEST_F(RecordFileTest, UnquotedTextRunsToTheNextComma) {
    write_bytes("X.DAT", "12,ABC,\"q\"\r\n");
    RecordFile f(dir);
    f.open_read("X.DAT");
    double n = 0;
    std::string a, b;
    f.read_field(n);
    f.read_field(a);
    f.read_field(b);
    EXPECT_EQ(n, 12);
    EXPECT_EQ(a, "ABC");
    EXPECT_EQ(b, "q");
}

// The error carries the name as it was passed to open_read, without the directory, and its message
// is the name, a colon and the reason on one line. Opening a file to read must not create
// anything, hence the empty directory at the end.
TEST_F(RecordFileTest, MissingFileIsAFileErrorNamingIt) {
    RecordFile f(dir);
    try {
        f.open_read("KUPRA_2.DAT");
        FAIL() << "opened a missing file";
    } catch (const FileError& e) {
        EXPECT_EQ(e.file, "KUPRA_2.DAT");
        EXPECT_EQ(std::string(e.what()).rfind("KUPRA_2.DAT: ", 0), 0u) << e.what();
        EXPECT_EQ(std::string(e.what()).find('\n'), std::string::npos);
    }
    EXPECT_TRUE(files().empty());
}

TEST_F(RecordFileTest, TooFewFieldsIsAFileErrorNamingIt) {
    // Nine records and three fields of the tenth: the fortieth read fails.
    std::string bytes = sample_bytes;
    // Cutting at the last date leaves the tenth line as 0,0,"" with a line end, which makes 9 * 4
    // + 3 = 39 fields. The failure must name field 40, the one that couldn't be read.
    bytes = bytes.substr(0, bytes.rfind(",\"1999-09-09\"")) + "\r\n";
    write_bytes("KUPRA_2.DAT", bytes);
    RecordFile f(dir);
    try {
        load(f);
        FAIL() << "loaded 39 fields as 40";
    } catch (const FileError& e) {
        EXPECT_EQ(e.file, "KUPRA_2.DAT");
        EXPECT_NE(e.failure.find("40"), std::string::npos) << e.what();
    }
}

// A quoted text where a number is wanted must not be taken as 0.
TEST_F(RecordFileTest, NumberFieldThatIsNotANumberIsAFileError) {
    write_bytes("KUPRA_2.DAT", "\"x\",1\r\n");
    RecordFile f(dir);
    f.open_read("KUPRA_2.DAT");
    double n = 0;
    EXPECT_THROW(f.read_field(n), FileError);
}

// Each pass makes one step of the save fail, from opening the temporary file to renaming it. All
// of these come before the old file is replaced, so its bytes must be unchanged after each.
TEST_F(RecordFileTest, FailedWriteLeavesTheOldFileWholeAndNoTemporaryFile) {
    for (const FileStep step : {FileStep::open, FileStep::write, FileStep::sync, FileStep::rename}) {
        SCOPED_TRACE(static_cast<int>(step));
        // Put back on every pass, because the pass before ended with a good save of the changed
        // table.
        write_bytes("KUPRA_2.DAT", sample_bytes);
        RecordFile f(dir);
        FailingFileCalls calls(step);
        f.calls = &calls;
        std::vector<Entry> table = sample_table();
        // Makes the new file begin with "1,10" where the old one begins with "98700", so that the
        // first bytes tell which of the two is there.
        table[0].score = 1;
        try {
            save(f, table);
            ADD_FAILURE() << "the write did not fail";
        } catch (const FileError& e) {
            EXPECT_EQ(e.file, "KUPRA_2.DAT");
        }
        EXPECT_EQ(read_bytes("KUPRA_2.DAT"), sample_bytes);
        EXPECT_EQ(files(), std::vector<std::string>{"KUPRA_2.DAT"});
        // The same object writes again once the fault is gone.
        calls.step = FileStep::none;
        save(f, table);
        EXPECT_EQ(read_bytes("KUPRA_2.DAT").substr(0, 4), "1,10");
    }
}

TEST_F(RecordFileTest, WriteCutOffBeforeCloseLeavesTheOldFileWhole) {
    // As when the quit key ends the program in the middle of a save.
    write_bytes("KUPRA_2.DAT", sample_bytes);
    {
        // The object goes out of scope with a record written but close_all never called.
        // Destroying it must drop the unfinished write and remove the temporary file and the lock.
        RecordFile f(dir);
        f.open_write("KUPRA_2.DAT");
        f.write_record({1.0, 1.0, std::string(), std::string("2024-01-01")});
    }
    EXPECT_EQ(read_bytes("KUPRA_2.DAT"), sample_bytes);
    EXPECT_EQ(files(), std::vector<std::string>{"KUPRA_2.DAT"});
}

// --- odd files -----------------------------------------------------------------

// What a file error says, or "" when there is none.
template <class F>
std::string failure_of(F&& f) {
    // Gives only the reason, without the file name that what() puts in front. On the way it checks
    // that the error names KUPRA_2.DAT and fits on one line, so it suits only tests that use that
    // file. Exceptions of other types pass through.
    try {
        f();
    } catch (const FileError& e) {
        EXPECT_EQ(e.file, "KUPRA_2.DAT");
        EXPECT_EQ(std::string(e.what()).find('\n'), std::string::npos);
        return e.failure;
    }
    return "";
}

// A process that hangs in the open of a named pipe or a read of a device
// is ended by the alarm, instead of the test hanging for good.
struct Alarm {
    // SIGALRM ends the whole process unless it is handled. A process has just one alarm clock, so
    // a second Alarm inside the life of a first would replace its time.
    explicit Alarm(unsigned seconds) { ::alarm(seconds); }
    // Zero cancels the alarm, so that it can't go off in a later test.
    ~Alarm() { ::alarm(0); }
};

// Opening a pipe with no writer would block, and /dev/zero never comes to an end, so the kind of
// file has to be found out before anything is read. The link case shows that the kind is judged by
// the target of the link.
TEST_F(RecordFileTest, WhatIsNotARegularFileIsRefusedAtOnceAndLeftAsItIs) {
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make;
        std::string failure;
    };
    const Case cases[] = {
        {"a directory", [](const fs::path& p) { fs::create_directory(p); }, "is a directory"},
        {"a named pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); },
         "is not a regular file (a named pipe)"},
        {"a link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); },
         "is not a regular file (a device)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path path = dir / "KUPRA_2.DAT";
        c.make(path);
        // symlink_status looks at the link and not at its target. The comparison below would
        // therefore notice a link that a save had replaced with a regular file.
        const auto type = fs::symlink_status(path).type();
        RecordFile f(dir);
        Alarm alarm(10);
        EXPECT_EQ(failure_of([&] { f.open_read("KUPRA_2.DAT"); }), c.failure);
        // Nor is one written over.
        EXPECT_EQ(failure_of([&] { save(f, sample_table()); }), c.failure);
        EXPECT_EQ(fs::symlink_status(path).type(), type);
        EXPECT_EQ(files(), std::vector<std::string>{"KUPRA_2.DAT"});
        // A save refused because of a directory mustn't have put its temporary file inside it
        // either.
        if (fs::is_directory(path)) {
            EXPECT_TRUE(fs::is_empty(path));
        }
        // Removes the empty directory, the pipe or the link itself, never the link's target, and
        // so frees the name for the next case.
        fs::remove(path);
    }
}

// A failing read must not pass for the end of the file, which would be reported as a missing
// field. The text after the colon is the system's own for the error.
TEST_F(RecordFileTest, AReadErrorIsReportedAsOne) {
    write_bytes("KUPRA_2.DAT", sample_bytes);
    RecordFile f(dir);
    FailingFileCalls calls(FileStep::read);
    f.calls = &calls;
    EXPECT_EQ(failure_of([&] { load(f); }), "cannot read: Input/output error");
}

// The reader takes no more of the file than the fields asked for, and no
// field longer than its limit, whatever follows.
TEST_F(RecordFileTest, OversizedFilesAndFieldsAreReadOnlyAsFarAsNeeded) {
    // The limit is 4096 bytes, as the expected messages say.
    const std::size_t most = RecordFile::max_field_bytes;
    // Fills the score and the round, so that the bytes under test are the name, field 3.
    const std::string first_two = "1,2,";
    struct Case {
        const char* what;
        std::string bytes;
        std::string failure;  // "" when the table reads
    };
    // The limit counts the raw bytes of a field, with its quotes and any blanks after the closing
    // quote: the field at the limit is two quotes and 4094 letters. Blanks and line ends before a
    // field have a count of their own, also up to 4096. The two cases at the limits must read, and
    // the others must stop early with the field's number.
    const Case cases[] = {
        {"a name of a megabyte", first_two + '"' + std::string(1 << 20, 'A') + "\",\"x\"\r\n",
         "field 3 is longer than 4096 bytes"},
        {"an unquoted name of a megabyte", first_two + std::string(1 << 20, 'A'), "field 3 is longer than 4096 bytes"},
        {"a megabyte after a closing quote", first_two + "\"A\"" + std::string(1 << 20, ' ') + ",\"x\"",
         "field 3 is longer than 4096 bytes"},
        {"a field of NUL bytes", first_two + std::string(most + 1, '\0'), "field 3 is longer than 4096 bytes"},
        {"a megabyte of line ends", first_two + std::string(1 << 20, '\n'),
         "more than 4096 blanks and line ends before field 3"},
        {"a field at the limit", first_two + '"' + std::string(most - 2, 'A') + '"', ""},
        {"blanks at the limit", first_two + std::string(most, '\n') + "\"A\"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Fields 4 to 40 follow wherever the case leaves the file readable.
        std::string bytes = c.bytes;
        // The case supplies fields 1 to 3. The "x" is field 4, and nine lines of four fields bring
        // the total to 4 + 36 = 40, what load asks for.
        if (c.failure.empty()) {
            bytes += ",\"x\"\r\n";
            for (int k = 2; k <= 10; ++k) bytes += "1,2,\"n\",\"d\"\r\n";
        }
        write_bytes("KUPRA_2.DAT", bytes);
        RecordFile f(dir);
        EXPECT_EQ(failure_of([&] { load(f); }), c.failure);
        EXPECT_EQ(read_bytes("KUPRA_2.DAT"), bytes);
    }
}

TEST_F(RecordFileTest, AGigabyteAfterTheTableIsNeverRead) {
    write_bytes("KUPRA_2.DAT", sample_bytes);
    // 2^30 bytes. Growing a file this way adds zeros without writing them, so the test needs
    // hardly any disk space where the file system keeps sparse files.
    fs::resize_file(dir / "KUPRA_2.DAT", std::uintmax_t(1) << 30);  // a sparse tail of zeros
    RecordFile f(dir);
    Alarm alarm(10);
    EXPECT_EQ(load(f)[9].date, "1999-09-09");
}

TEST_F(RecordFileTest, NaNAndNumbersOutOfRangeAreFileErrors) {
    struct Case {
        const char* field;
        std::string failure;  // "" when it is read
    };
    // The C library's own number parsing accepts "nan", "nan(7)" and "inf", so these have to be
    // turned away on purpose. 1e400 is beyond the largest double, about 1.8e308, and 1e-400 is
    // below the smallest, about 4.9e-324. 1e39 is too large only for a float, whose limit is about
    // 3.4e38. An empty field is fine as a name but not as a number.
    const Case cases[] = {
        {"nan", "field 1 is not a number"},
        {"NaN", "field 1 is not a number"},
        {"-nan", "field 1 is not a number"},
        {"nan(7)", "field 1 is not a number"},
        {"1e400", "field 1 is too large"},
        {"-1e400", "field 1 is too large"},
        {"1e-400", "field 1 is too small"},
        {"12x", "field 1 is not a number"},
        {"", "field 1 is not a number"},
        // An infinity is no score, as NaN is none.
        {"inf", "field 1 is not a number"},
        {"-inf", "field 1 is not a number"},
        {"Infinity", "field 1 is not a number"},
        {"+inf", "field 1 is not a number"},
        // A score beyond the single-precision range (a hand-edited file)
        // is kept as before: the table shows it as the widest score.
        {"1e39", ""},
        {"+7", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        write_bytes("KUPRA_2.DAT", std::string(c.field) + ",1\r\n");
        RecordFile f(dir);
        f.open_read("KUPRA_2.DAT");
        double n = 0;
        // Only the read is inside failure_of. An error from open_read would leave the test as an
        // exception and not be mistaken for the expected one.
        EXPECT_EQ(failure_of([&] { f.read_field(n); }), c.failure);
    }
}

// --- how a save treats the file it replaces ---------------------------------------

struct stat stat_of(const fs::path& p) {
    // The keyword struct is needed because stat is also the name of a function. The zeroed value
    // is what the caller gets if the call fails; the check can't be a fatal one, as those work
    // only in functions that return nothing.
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st;
}

// Renaming a new file over an old one needs write permission on the directory and not on the file,
// so the system alone wouldn't stop such a save. The owner's write bit is missing from each mode
// here, and the save must respect that and leave the mode as it was.
TEST_F(RecordFileTest, AReadOnlyFileIsAFileErrorAndStaysAsItWas) {
    for (mode_t mode : {0444, 0400, 0000}) {
        SCOPED_TRACE(mode);
        write_bytes("KUPRA_2.DAT", sample_bytes);
        fs::permissions(dir / "KUPRA_2.DAT", fs::perms(mode));
        RecordFile f(dir);
        std::vector<Entry> table = sample_table();
        table[0].score = 1;
        EXPECT_EQ(failure_of([&] { save(f, table); }), "is read-only");
        EXPECT_EQ(stat_of(dir / "KUPRA_2.DAT").st_mode & 07777, mode);
        // With mode 0000 the file couldn't be read back for the next check, nor written at the
        // start of the next pass.
        fs::permissions(dir / "KUPRA_2.DAT", fs::perms(0644));
        EXPECT_EQ(read_bytes("KUPRA_2.DAT"), sample_bytes);
        EXPECT_EQ(files(), std::vector<std::string>{"KUPRA_2.DAT"});
    }
}

TEST_F(RecordFileTest, TheNewFileKeepsTheOldOnesPermissionBits) {
    // With this mask a file created with 0666 ends up as 0644, and 0660 as 0640. The modes with
    // group or world write below can thus survive only if the save sets the bits itself after
    // creating the file. The mask belongs to the whole process, so the old one is put back at the
    // end.
    const mode_t old_mask = ::umask(022);
    for (mode_t mode : {0600, 0640, 0660, 0664, 0604, 0666}) {
        SCOPED_TRACE(mode);
        write_bytes("KUPRA_2.DAT", sample_bytes);
        fs::permissions(dir / "KUPRA_2.DAT", fs::perms(mode));
        RecordFile f(dir);
        save(f, sample_table());
        EXPECT_EQ(stat_of(dir / "KUPRA_2.DAT").st_mode & 07777, mode);
    }
    // A file made afresh gets what the umask leaves.
    fs::remove(dir / "KUPRA_2.DAT");
    RecordFile f(dir);
    save(f, sample_table());
    EXPECT_EQ(stat_of(dir / "KUPRA_2.DAT").st_mode & 07777, 0644u);
    ::umask(old_mask);
}

TEST_F(RecordFileTest, TheNewFileKeepsTheOldOnesOwnerWhereTheSystemAllows) {
    if (::geteuid() != 0) GTEST_SKIP() << "only the administrator may give a file to someone else";
    write_bytes("KUPRA_2.DAT", sample_bytes);
    // The new file belongs at first to whoever runs the save, so the owner and group have to be
    // carried over. The ids are plain numbers and need no account behind them.
    ASSERT_EQ(::chown((dir / "KUPRA_2.DAT").c_str(), 1234, 5678), 0);
    RecordFile f(dir);
    save(f, sample_table());
    const struct stat st = stat_of(dir / "KUPRA_2.DAT");
    EXPECT_EQ(st.st_uid, 1234u);
    EXPECT_EQ(st.st_gid, 5678u);
}

// A rename onto the link's own name would replace the link and leave the shared table as it was.
// The save must find the final target first and then work in the target's directory.
TEST_F(RecordFileTest, ASymbolicLinkIsFollowedAndItsTargetReplacedInItsOwnDirectory) {
    struct Case {
        const char* what;
        fs::path link;  // what KUPRA_2.DAT points to
    };
    fs::create_directories(dir / "shared" / "scores");
    const Case cases[] = {
        {"an absolute link", dir / "shared" / "scores" / "table.dat"},
        {"a relative link", fs::path("shared") / "scores" / "table.dat"},
        {"a link to a link", dir / "shared" / "next"},
    };
    // A relative link is resolved from the directory it lies in: this one, in shared, leads to
    // shared/scores/table.dat. The relative case above likewise starts from the directory of
    // KUPRA_2.DAT, not from the current one.
    fs::create_symlink("scores/table.dat", dir / "shared" / "next");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path target = dir / "shared" / "scores" / "table.dat";
        write_bytes("shared/scores/table.dat", "old");
        fs::permissions(target, fs::perms(0640));
        fs::create_symlink(c.link, dir / "KUPRA_2.DAT");
        RecordFile f(dir);
        save(f, sample_table());
        EXPECT_TRUE(fs::is_symlink(dir / "KUPRA_2.DAT"));
        // The link must still hold the same text, relative or absolute, and not merely lead to the
        // same file.
        EXPECT_EQ(fs::read_symlink(dir / "KUPRA_2.DAT"), c.link);
        EXPECT_EQ(read_bytes("shared/scores/table.dat"), sample_bytes);
        EXPECT_EQ(stat_of(target).st_mode & 07777, 0640u);
        // Nothing is left beside the link or beside the file.
        EXPECT_EQ(files().size(), 2u);
        // The target's directory holds table.dat alone. The two names counted above it are the
        // link and shared.
        EXPECT_EQ(std::distance(fs::directory_iterator(target.parent_path()), fs::directory_iterator()), 1);
        // Creating a link fails where the name exists, so it has to go before the next case.
        fs::remove(dir / "KUPRA_2.DAT");
    }
}

TEST_F(RecordFileTest, ALinkThatLeadsNowhereIsAFileErrorAndCreatesNothing) {
    fs::create_symlink(dir / "gone" / "table.dat", dir / "KUPRA_2.DAT");
    RecordFile f(dir);
    // Only the start of the message is fixed; what follows may vary.
    EXPECT_EQ(failure_of([&] { save(f, sample_table()); }).rfind("is a symbolic link that leads nowhere", 0), 0u);
    // Neither the directory "gone" nor an ordinary file in place of the link may appear.
    EXPECT_EQ(files(), std::vector<std::string>{"KUPRA_2.DAT"});
}

// A hard link's other name keeps the old table: the save replaces the name
// it was given, as every save by renaming does (a backup made of hard links
// stays a backup). A symbolic link is the way to share one table.
TEST_F(RecordFileTest, AHardLinksOtherNameKeepsTheOldTable) {
    write_bytes("KUPRA_2.DAT", "old");
    fs::create_hard_link(dir / "KUPRA_2.DAT", dir / "backup.dat");
    RecordFile f(dir);
    save(f, sample_table());
    EXPECT_EQ(read_bytes("KUPRA_2.DAT"), sample_bytes);
    EXPECT_EQ(read_bytes("backup.dat"), "old");
    // The saved table is a new file with one name; the old file lives on under backup.dat.
    EXPECT_EQ(fs::hard_link_count(dir / "KUPRA_2.DAT"), 1u);
}

TEST_F(RecordFileTest, AStaleTemporaryFileIsOverwrittenAndAStaleLockReused) {
    struct Case {
        const char* what;
        std::function<void()> make;
    };
    const fs::path outside = dir / "elsewhere";
    // A leftover temporary file must not be written through as it stands: one without permissions
    // couldn't be opened by an ordinary user, and one that is a link would send the table into
    // "elsewhere". A leftover lock file doesn't count as a held lock, as its mere existence blocks
    // nobody.
    const Case cases[] = {
        {"a half-written file", [&] { write_bytes("KUPRA_2.DAT.tmp", "98700,10,\"\x82"); }},
        {"one nobody may write",
         [&] {
             write_bytes("KUPRA_2.DAT.tmp", "x");
             fs::permissions(dir / "KUPRA_2.DAT.tmp", fs::perms::none);
         }},
        {"a link to another file", [&] { fs::create_symlink(outside, dir / "KUPRA_2.DAT.tmp"); }},
        {"a lock file left by a killed game", [&] { write_bytes("KUPRA_2.DAT.lock", ""); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case starts from an empty directory, and its leftover is made only after the two
        // ordinary files are in place.
        fs::remove_all(dir);
        fs::create_directory(dir);
        write_bytes("elsewhere", "not ours");
        write_bytes("KUPRA_2.DAT", "old");
        c.make();
        RecordFile f(dir);
        save(f, sample_table());
        EXPECT_EQ(read_bytes("KUPRA_2.DAT"), sample_bytes);
        // Shows that the save didn't follow the link at the temporary name.
        EXPECT_EQ(read_bytes("elsewhere"), "not ours");
        std::vector<std::string> names = files();
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"KUPRA_2.DAT", "elsewhere"}));
    }
}

// The directory is synced after the rename, so at this point the new table is already in place. A
// FileError from a save is therefore no proof that the old file is still there.
TEST_F(RecordFileTest, AFailedDirectorySyncIsAFileErrorThoughTheFileIsReplaced) {
    write_bytes("KUPRA_2.DAT", "old");
    RecordFile f(dir);
    FailingFileCalls calls(FileStep::dirsync);
    f.calls = &calls;
    EXPECT_EQ(failure_of([&] { save(f, sample_table()); }), "cannot write its directory to disk: Input/output error");
    EXPECT_EQ(read_bytes("KUPRA_2.DAT"), sample_bytes);
    EXPECT_EQ(files(), std::vector<std::string>{"KUPRA_2.DAT"});
}

// --- the lock --------------------------------------------------------------------

TEST_F(RecordFileTest, ASaveWaitsForAnotherGamesSave) {
    write_bytes("KUPRA_2.DAT", "old");
    // The two games are in fact one process. The test works because the lock belongs to the open
    // file and not to the process, so a second open of the lock file has to wait.
    HeldLock other(dir);
    std::atomic<bool> released{false};
    std::thread other_game([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // Nothing was written while the lock was held.
        EXPECT_EQ(read_bytes("KUPRA_2.DAT"), "old");
        // Set before the lock is let go. In the other order the save could finish first and find
        // the flag still false.
        released = true;
        other.release();
    });
    RecordFile f(dir);
    save(f, sample_table());
    EXPECT_TRUE(released);
    other_game.join();
    EXPECT_EQ(read_bytes("KUPRA_2.DAT"), sample_bytes);
    EXPECT_EQ(files(), std::vector<std::string>{"KUPRA_2.DAT"});
}

// How many of this process's open files are `path`.
int times_open(const fs::path& path) {
    int n = 0;
    for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        n += fs::read_symlink(e.path(), ec) == path;
    }
    return n;
}

TEST_F(RecordFileTest, ALockFileReplacedWhileASaveWaitsIsTakenAfresh) {
    // Three games: the first lets go as the third takes a new lock file;
    // the second, waiting on the old one, must wait on for the third.
    write_bytes("KUPRA_2.DAT", "old");
    auto first = std::make_unique<HeldLock>(dir);
    std::thread second([&] {
        RecordFile f(dir);
        save(f, sample_table());
    });
    // Waits until the lock file is open twice, once by the first game and once by the second, for
    // at most 1000 * 5 ms = 5 s. The count has to be taken before the unlink, since Linux marks a
    // deleted file's path and it would no longer match.
    for (int i = 0; i < 1000 && times_open(first->path) < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(times_open(first->path), 2) << "the second game never waited";
    ::unlink(first->path.c_str());
    // The unlink has freed the name, so this makes a new file with a lock of its own while the
    // first game still holds the old one. Only then is the first descriptor closed, so the second
    // game wakes with a lock on a file that has no name any more. It must notice that and queue
    // for the new one.
    HeldLock third(dir);
    ::close(first->fd);
    // The number may be given to another file at once, so `first` must not go on using it.
    first->fd = -1;
    // Time enough for the second game to save wrongly, had it trusted the old lock.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(read_bytes("KUPRA_2.DAT"), "old") << "two games saved at once";
    third.release();
    second.join();
    EXPECT_EQ(read_bytes("KUPRA_2.DAT"), sample_bytes);
    EXPECT_EQ(files(), std::vector<std::string>{"KUPRA_2.DAT"});
}

TEST_F(RecordFileTest, ALockHeldTooLongIsAFileErrorAndTheFileStaysAsItWas) {
    write_bytes("KUPRA_2.DAT", "old");
    HeldLock other(dir);
    RecordFile f(dir);
    // Shortens the wait for the test; the message gives the same time in seconds, 200 ms as 0.2 s.
    f.lock_wait = std::chrono::milliseconds(200);
    EXPECT_EQ(failure_of([&] { save(f, sample_table()); }),
              "another game is saving it and has held KUPRA_2.DAT.lock for over 0.2 s");
    EXPECT_EQ(read_bytes("KUPRA_2.DAT"), "old");
    // Once the other game is done, the same file object saves.
    other.release();
    save(f, sample_table());
    EXPECT_EQ(read_bytes("KUPRA_2.DAT"), sample_bytes);
    EXPECT_EQ(files(), std::vector<std::string>{"KUPRA_2.DAT"});
}

// Here taking the lock fails because it isn't supported, which differs from a lock that someone
// else holds: the save goes on without one and reports no error.
TEST_F(RecordFileTest, AFileSystemWithoutLocksIsWrittenUnlocked) {
    // As in the browser's file system, where locking may not be there.
    write_bytes("KUPRA_2.DAT", "old");
    RecordFile f(dir);
    FailingFileCalls calls(FileStep::lock);
    f.calls = &calls;
    save(f, sample_table());
    EXPECT_EQ(read_bytes("KUPRA_2.DAT"), sample_bytes);
    EXPECT_EQ(files(), std::vector<std::string>{"KUPRA_2.DAT"});
}

TEST_F(RecordFileTest, WhatIsReadUnderTheLockIsWhatTheWriteReplaces) {
    write_bytes("KUPRA_2.DAT", sample_bytes);
    RecordFile f(dir);
    // Locking before the load keeps other games out from the read to the write, so no score saved
    // in between can be lost. The lock outlasts the close_all at the end of load; the close_all of
    // the save is what releases it.
    f.lock("KUPRA_2.DAT");
    std::vector<Entry> table = load(f);
    EXPECT_TRUE(f.locked());
    // Another game finds the lock taken.
    RecordFile other(dir);
    // Kept short, since this save is meant to give up.
    other.lock_wait = std::chrono::milliseconds(50);
    EXPECT_NE(failure_of([&] { save(other, sample_table()); }), "");
    table[0].score = 1;
    save(f, table);
    EXPECT_FALSE(f.locked());
    EXPECT_EQ(read_bytes("KUPRA_2.DAT").substr(0, 5), "1,10,");
    EXPECT_EQ(files(), std::vector<std::string>{"KUPRA_2.DAT"});
}

// The host hears of every file the game has replaced, with what it held.
struct SavesHost : HeadlessHost {
    struct Saved {
        std::string name;
        std::optional<std::string> before;
        std::string after;
    };
    std::vector<Saved> saved;
    void file_saved(const std::string& name, const std::optional<std::string>& before,
                    const std::string& after) override {
        saved.push_back({name, before, after});
    }
};

TEST_F(RecordFileTest, TheHostHearsWhatAWrittenFileReplacedAndNothingOfAFailedWrite) {
    SavesHost host;
    Platform pf(host, dir);
    // Saves a single line through the platform's own calls; the number tells one save from the
    // next.
    auto write = [&](double n) {
        pf.open_write("KUPRA_2.DAT");
        pf.write_record({n, std::string("x")});
        pf.close_all();
    };
    write(1);
    write(2);
    // Reading tells nothing.
    pf.open_read("KUPRA_2.DAT");
    pf.close_all();
    ASSERT_EQ(host.saved.size(), 2u);
    EXPECT_EQ(host.saved[0].name, "KUPRA_2.DAT");
    // The first save finds no file. The second must report as its old contents exactly what the
    // first wrote.
    EXPECT_EQ(host.saved[0].before, std::nullopt);
    EXPECT_EQ(host.saved[0].after, "1,\"x\"\r\n");
    EXPECT_EQ(host.saved[1].before, "1,\"x\"\r\n");
    EXPECT_EQ(host.saved[1].after, "2,\"x\"\r\n");
    // The rename is the step that makes a save count, so when it fails the host must not be told,
    // and the number of reports stays at 2.
    FailingFileCalls calls(FileStep::rename);
    pf.record_file().calls = &calls;
    EXPECT_THROW(write(3), FileError);
    EXPECT_EQ(host.saved.size(), 2u);
}

// The new file is 7 bytes long, so the host gets the first 8 bytes of the old one, "98700,10". One
// byte more than the new length is enough to show that the files differ, even if the old one began
// with the very same bytes.
TEST_F(RecordFileTest, OfALongFileReplacedTheHostHearsOnlyWhatTellsItFromTheNewOne) {
    // A gigabyte after the table is not read into memory at the save either.
    write_bytes("KUPRA_2.DAT", sample_bytes);
    fs::resize_file(dir / "KUPRA_2.DAT", std::uintmax_t(1) << 30);
    SavesHost host;
    Platform pf(host, dir);
    pf.open_write("KUPRA_2.DAT");
    pf.write_record({1.0, std::string("x")});
    pf.close_all();
    ASSERT_EQ(host.saved.size(), 1u);
    const std::string after = "1,\"x\"\r\n";
    EXPECT_EQ(host.saved[0].after, after);
    EXPECT_EQ(host.saved[0].before, std::string(sample_bytes).substr(0, after.size() + 1));
}

}  // namespace
}  // namespace kupra2
