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

// Every pair 1 <= i, j <= bound whose quotient rounds to that of reference_numerator /
// reference_denominator, in ascending order of i, then j.
std::vector<Match> oracle_matches(int32_t reference_numerator, int32_t reference_denominator, int32_t bound);
