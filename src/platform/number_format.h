// Numbers as the game writes and reads them: the shortest decimal form on
// screen and in the record file, and the decimal form the file reader takes.
//
// Both are built on the C library's printf and strtod/strtof, which every
// C library rounds correctly, so every build writes and reads the same
// bytes (some libraries have no floating-point std::to_chars/from_chars).
#pragma once

#include <string>
#include <string_view>

namespace kupra2 {

// Whole numbers as their digits alone (0 as "0", no sign for zero); other
// values as the shortest form that reads back as the same single-precision
// number. Game numbers are single precision.
//
// The shortest form is the one std::to_chars gives a float with no format
// asked for: the fewest digits that read back to the same float (the
// nearest such when there are two), written as plain digits ("0.25",
// "123456.7") or in exponent form ("1e-05", "3.4028235e+38"), whichever is
// shorter, the plain one on a tie; "inf", "-inf", "nan" and "-0" as they
// are.
std::string shortest_decimal(double x);

enum class DecimalRead {
    number,
    not_a_number,
    // A number, but beyond the range of a double: too large, or so small
    // that it would read as zero.
    out_of_range,
};

// Reads `text` whole as one decimal number, as std::from_chars reads one in
// its general form: an optional '-', digits with an optional point (at least
// one digit), an optional exponent ('e' or 'E', an optional sign, digits);
// or "inf", "infinity", "nan" or "nan(...)" in any case. Nothing may stand
// before or after it (no blanks, no '+', no hexadecimal). `value` is set
// only for a number.
DecimalRead parse_decimal(std::string_view text, double& value);

}  // namespace kupra2
