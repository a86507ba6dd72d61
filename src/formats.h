// The binary floating-point formats a question may be asked in, and their exact arithmetic on the
// values the search meets. Every value of every format here is a binary64 value, so a value in any
// of them is held in a double, exactly; the format says which of its values are the format's.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

enum class Format { Binary16, Bfloat16, Binary32, Binary64 };

// The largest bound any format takes: every integer up to it is a binary64 value, so that an
// integer goes into a format with one rounding, and it is the largest integer a JavaScript number
// holds exactly, which the page passes.
inline constexpr int64_t kLargestBound = (int64_t{1} << 53) - 1;

struct FormatInfo {
    Format format;
    const char *name;     // "binary32", as --format and the link spell it
    int32_t width;        // bits of a value: 16, 16, 32 or 64
    int32_t precision;    // p, the significand's bits with the hidden one: 11, 8, 24 or 53
    int32_t min_exponent; // the exponent of the smallest normal value: 2^-14, 2^-126, 2^-126, 2^-1022
    int32_t max_exponent; // that of the largest finite value: 2^15, 2^127, 2^127, 2^1023
    // The largest integer i, at most kLargestBound, whose value in the format is finite: 65519 for
    // binary16 (65520 is halfway to 2^16, and rounds to infinity), kLargestBound for the others.
    int64_t largest_bound;
    // The largest integer up to which every integer converts exactly: 2^p.
    int64_t exact_integers() const { return int64_t{1} << precision; }
};

// Every format, in the order --help lists them.
std::span<const FormatInfo> formats();
const FormatInfo &format_info(Format format);

// The format a name stands for: its own name or the one people type for it (half, float16;
// float, float32; double, float64), in any case. False where none does.
bool format_named(std::string_view name, Format &format);

// x rounded to the format, to nearest with ties to even, once: to infinity past the largest finite
// value, through the subnormals below the smallest normal. x itself is binary64, so this is exact
// rounding of x, whatever the caller's rounding mode; no other format is passed through.
double round_to_format(Format format, double x);

// The format's value of the integer n: n rounded to it once, exactly.
double integer_in_format(Format format, int64_t n);

// A value's bit pattern at the format's width, and the value of one. value must be the format's.
uint64_t format_bits(Format format, double value);
double format_from_bits(Format format, uint64_t bits);

// The format's quotient of n by d: each converted to the format, divided, the quotient rounded to
// the format, as the search decides every pair. n and d are at least 1.
double format_quotient(Format format, int64_t n, int64_t d);

// The binary32 values that round to the 16-bit value, for a format whose quotients the search
// takes from binary32 ones (format_quotient): lowest .. highest, both included.
struct NarrowInterval {
    float lowest, highest;
};
NarrowInterval narrow_interval(Format format, double value);
