// An exact answer to the search, in integer arithmetic only, to hold the program's float code to.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

using Match = std::pair<int32_t, int32_t>;

// The bits of a / b correctly rounded to binary32 (ties to even). a, b > 0; a / b < 2^24 and
// at least the smallest normal binary32 value.
uint32_t rounded_quotient_bits(uint64_t a, uint64_t b);

// Whether the real number i / j rounds to the positive normal binary32 value with these bits: it
// must lie between the midpoints to its two neighbours, and may lie on one when the significand
// is even.
bool rounds_to(uint32_t bits, uint64_t i, uint64_t j);

// An integer's binary32 value, an integer too: n itself below 2^24, and above it the nearest
// multiple of its spacing, ties to even. n < 2^31.
uint64_t binary32_integer(uint64_t n);

// Every pair (i, j), first_numerator <= i <= last_numerator and 1 <= j <= bound, whose quotient
// binary32(i) / binary32(j) rounds to the positive finite binary32 value with these bits (none
// for a subnormal one), in ascending order of i, then j. Every bound up to 2147483647.
std::vector<Match> oracle_matches_of_numerators(uint32_t bits, int32_t bound, int32_t first_numerator,
                                                int32_t last_numerator);

// Every pair 1 <= i, j <= bound whose quotient rounds to that of reference_numerator /
// reference_denominator, in ascending order of i, then j.
std::vector<Match> oracle_matches(int32_t reference_numerator, int32_t reference_denominator, int32_t bound);

// A binary floating-point format as the exact arithmetic below knows it: significands of
// precision bits with the hidden one, normal values from 2^min_exponent to the largest finite
// one, (2^precision - 1) * 2^(max_exponent - precision + 1), subnormals below.
struct ExactFormat {
    int precision, min_exponent, max_exponent;
};
inline constexpr ExactFormat kExactBinary16{11, -14, 15};
inline constexpr ExactFormat kExactBfloat16{8, -126, 127};
inline constexpr ExactFormat kExactBinary32{24, -126, 127};
inline constexpr ExactFormat kExactBinary64{53, -1022, 1023};

// a / b * 2^exponent rounded once to the format, to nearest with ties to even: through the
// subnormals to zero, to infinity past the largest finite value; the result, a binary64 value,
// is exact. By long division in integers. a, b >= 1, with bit widths that add up to at most
// 127 - precision.
double exact_rounding(const ExactFormat &format, uint64_t a, uint64_t b, int exponent);

// The format's value of the integer n >= 1, n rounded once.
double exact_integer(const ExactFormat &format, uint64_t n);

// Every pair (i, j), first_numerator <= i <= last_numerator and 1 <= j <= bound, whose quotient in
// the format, the exact quotient of i's and j's values in it rounded once to it, is reference, a
// positive finite value of the format; in ascending order of i, then j. Every bound up to
// 2147483647. The quotient does not increase with j, so a numerator's matches are the
// denominators between two that binary searches find.
std::vector<Match> exact_format_matches(const ExactFormat &format, double reference, int32_t bound,
                                        int32_t first_numerator, int32_t last_numerator);
