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
