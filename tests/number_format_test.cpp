// The byte form of numbers: the shortest decimal form the game writes on
// screen and into the record file, and the decimal form the file reader
// takes. Both were std::to_chars and std::from_chars of this compiler's
// library; they are the judges here, over many values, so that the form
// written and read stays byte for byte what it was.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "platform/number_format.h"

namespace kupra2 {
namespace {

float float_from_bits(std::uint32_t b) {
    float f;
    std::memcpy(&f, &b, sizeof f);
    return f;
}

std::uint64_t bits_of(double d) {
    std::uint64_t b;
    std::memcpy(&b, &d, sizeof b);
    return b;
}

// Today's form: the whole-number digits, or to_chars of the float.
std::string reference_form(double x) {
    if (std::isfinite(x) && x == std::floor(x) && std::abs(x) < 1e15) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.0f", x == 0 ? 0.0 : x);
        return buf;
    }
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, static_cast<float>(x));
    return std::string(buf, r.ptr);
}

// The reader's judge: from_chars reading the whole text.
DecimalRead reference_parse(const std::string& s, double& v) {
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (r.ptr != s.data() + s.size()) return DecimalRead::not_a_number;
    if (r.ec == std::errc::result_out_of_range) return DecimalRead::out_of_range;
    return r.ec == std::errc() ? DecimalRead::number : DecimalRead::not_a_number;
}

const char* name(DecimalRead r) {
    return r == DecimalRead::number ? "a number" : r == DecimalRead::out_of_range ? "out of range" : "not a number";
}

void expect_same_as_reference(float f) {
    ASSERT_EQ(shortest_decimal(f), reference_form(f)) << "bits " << std::hex << [&] {
        std::uint32_t b;
        std::memcpy(&b, &f, sizeof b);
        return b;
    }();
}

void expect_parse_as_reference(const std::string& s) {
    double want = -12345, got = -12345;
    const DecimalRead want_read = reference_parse(s, want);
    const DecimalRead got_read = parse_decimal(s, got);
    ASSERT_EQ(name(got_read), std::string(name(want_read))) << '"' << s << '"';
    if (want_read != DecimalRead::number) {
        EXPECT_EQ(got, -12345) << "a refused text leaves the value alone: \"" << s << '"';
    } else if (std::isnan(want)) {
        EXPECT_TRUE(std::isnan(got)) << s;
        EXPECT_EQ(std::signbit(got), std::signbit(want)) << s;
    } else {
        ASSERT_EQ(bits_of(got), bits_of(want)) << '"' << s << '"';
    }
}

// --- the form written ------------------------------------------------------------

TEST(ShortestDecimal, FormsOfTypicalValues) {
    const struct {
        double x;
        const char* form;
    } cases[] = {
        {0, "0"},
        {-0.0, "0"},  // whole: no sign for zero
        {12345, "12345"},
        {-7, "-7"},
        {99999999999999, "99999999999999"},
        {999999999999999, "999999999999999"},  // the largest whole number written as digits
        {-999999999999999, "-999999999999999"},
        {562949953421313, "562949953421313"},  // 2^49 + 1: whole, but no float
        {0.3, "0.3"},
        {0.1, "0.1"},
        {-1.5, "-1.5"},
        {123456.7, "123456.7"},
        {1.0 / 3, "0.33333334"},
        {0.001, "0.001"},
        {0.0001, "1e-04"},     // shorter than 0.0001
        {0.00012, "0.00012"},  // as long as 1.2e-04: the plain form wins a tie
        {1e-7, "1e-07"},
        {1e15, "1e+15"},
        {123456789e10, "1.234568e+18"},  // seven digits are enough for this float
        {3.4028234663852886e38, "3.4028235e+38"},
        {1.401298464324817e-45, "1e-45"},  // the smallest float
        {1e-50, "0"},                      // below it: zero as a float
        {-1e-50, "-0"},                    // a negative zero as a float keeps its sign
        {1e39, "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
        {std::numeric_limits<double>::quiet_NaN(), "nan"},
        {-std::numeric_limits<double>::quiet_NaN(), "-nan"},
    };
    for (const auto& c : cases) EXPECT_EQ(shortest_decimal(c.x), c.form) << c.x;
}

TEST(ShortestDecimal, SameAsToCharsForPowersOfTwoAndTheirNeighbours) {
    // A power of two has its lower neighbour twice as near as its upper
    // one: the one place where the nearest short decimal may not be the one
    // that reads back.
    for (int e = -149; e <= 127; ++e) {
        const float p = std::ldexp(1.0f, e);
        std::uint32_t b;
        std::memcpy(&b, &p, sizeof b);
        for (std::uint32_t d = 0; d < 4; ++d) {
            expect_same_as_reference(float_from_bits(b + d));
            expect_same_as_reference(float_from_bits(b - d));
            expect_same_as_reference(-float_from_bits(b + d));
        }
    }
}

TEST(ShortestDecimal, SameAsToCharsForRandomFloatsOfEveryMagnitude) {
    std::mt19937 random(20240506);
    for (int i = 0; i < 200000; ++i) expect_same_as_reference(float_from_bits(static_cast<std::uint32_t>(random())));
}

TEST(ShortestDecimal, SameAsToCharsForRunsOfConsecutiveFloats) {
    // Where the game's fractions lie (tone lengths, paces): runs of
    // consecutive floats, one bit pattern after the other.
    for (float lo : {0.001f, 0.05f, 0.3f, 1.0f, 7.5f}) {
        std::uint32_t b;
        std::memcpy(&b, &lo, sizeof b);
        for (std::uint32_t k = 0; k < (1u << 17); ++k) expect_same_as_reference(float_from_bits(b + k));
    }
}

TEST(ShortestDecimal, SameAsToCharsForDecimalsAsTheGameWritesThem) {
    // Short decimals, in double precision as the game's code holds them.
    for (int digits = 1; digits <= 20000; ++digits)
        for (double scale : {1e-6, 1e-3, 0.1, 1e3, 1e12, 1e20}) {
            const double x = digits * scale;
            ASSERT_EQ(shortest_decimal(x), reference_form(x)) << x;
            ASSERT_EQ(shortest_decimal(-x), reference_form(-x)) << -x;
        }
}

// --- the form read -------------------------------------------------------------------

TEST(ParseDecimal, TakesWhatFromCharsTakes) {
    const char* texts[] = {
        "0",
        "-0",
        "12345",
        "0.3",
        "1.",
        ".5",
        "-.5",
        "1.e5",
        "1E5",
        "1e+05",
        "1e-07",
        "00012",
        "3.4028235e+38",
        "1e308",
        "2.2250738585072011e-308",  // the largest double, the smallest normal
        "1e-310",
        "4e-324",  // below the normal range, still not zero
        "0e999999",
        "0.000e-99999999999",  // zero, whatever the exponent
        "inf",
        "INFINITY",
        "Inf",
        "-inf",
        "nan",
        "NaN",
        "-nan",
        "nan()",
        "nan(abc_12)",
        "123456789012345678901234567890",
        "0.1000000000000000055511151231257827",
    };
    for (const char* t : texts) {
        expect_parse_as_reference(t);
        double v;
        EXPECT_EQ(parse_decimal(t, v), DecimalRead::number) << t;
    }
}

TEST(ParseDecimal, RefusesWhatFromCharsRefuses) {
    const std::string huge = "1" + std::string(330, '0');
    const struct {
        std::string text;
        DecimalRead read;
    } cases[] = {
        {"", DecimalRead::not_a_number},
        {".", DecimalRead::not_a_number},
        {"-", DecimalRead::not_a_number},
        {"--1", DecimalRead::not_a_number},
        {"+1", DecimalRead::not_a_number},
        {" 1", DecimalRead::not_a_number},
        {"1 ", DecimalRead::not_a_number},
        {"1,5", DecimalRead::not_a_number},
        {"1e", DecimalRead::not_a_number},
        {"1e+", DecimalRead::not_a_number},
        {"1e-", DecimalRead::not_a_number},
        {"e5", DecimalRead::not_a_number},
        {"0x10", DecimalRead::not_a_number},
        {"1.2.3", DecimalRead::not_a_number},
        {"infinit", DecimalRead::not_a_number},
        {"infinityy", DecimalRead::not_a_number},
        {"nan(", DecimalRead::not_a_number},
        {"nan(a-b)", DecimalRead::not_a_number},
        {"nanx", DecimalRead::not_a_number},
        {"in", DecimalRead::not_a_number},
        {"12abc", DecimalRead::not_a_number},
        {"1e400x", DecimalRead::not_a_number},        // beyond a double, but not a number to its end
        {"\xEF\xBC\x91", DecimalRead::not_a_number},  // a full-width digit
        {"1e400", DecimalRead::out_of_range},
        {"1.8e308", DecimalRead::out_of_range},
        {"-1e400", DecimalRead::out_of_range},
        {huge, DecimalRead::out_of_range},
        {"1e-400", DecimalRead::out_of_range},  // so small that it would read as zero
        {"2e-324", DecimalRead::out_of_range},
        {"-2e-324", DecimalRead::out_of_range},
        {"1e-4000000000000", DecimalRead::out_of_range},
    };
    for (const auto& c : cases) {
        expect_parse_as_reference(c.text);
        double v = 7;
        EXPECT_EQ(name(parse_decimal(c.text, v)), std::string(name(c.read))) << c.text;
        EXPECT_EQ(v, 7) << c.text;
    }
}

TEST(ParseDecimal, SameAsFromCharsForRandomTexts) {
    // Texts of the characters a number is made of, in every order.
    const std::string alphabet = "0123456789..--++eEEinfatyINFATY()_ x";
    std::mt19937 random(7);
    for (int i = 0; i < 300000; ++i) {
        std::string s(1 + random() % 10, ' ');
        for (char& c : s) c = alphabet[random() % alphabet.size()];
        expect_parse_as_reference(s);
    }
}

TEST(ParseDecimal, ReadsBackEveryWrittenForm) {
    std::mt19937 random(11);
    for (int i = 0; i < 200000; ++i) {
        const float f = float_from_bits(static_cast<std::uint32_t>(random()));
        const std::string s = shortest_decimal(f);
        expect_parse_as_reference(s);
        double v = 0;
        ASSERT_EQ(parse_decimal(s, v), DecimalRead::number) << s;
        if (!std::isnan(f)) {
            ASSERT_EQ(static_cast<float>(v), f) << s;
        }
    }
}

}  // namespace
}  // namespace kupra2
