#include "oracle.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>

namespace {

constexpr uint64_t kHidden = uint64_t{1} << 23;

// Wide enough for i * 2^(2 - exponent) and for the midpoints times j, for every bound the tests use.
__extension__ using Uint128 = unsigned __int128;

} // namespace

uint32_t rounded_quotient_bits(uint64_t a, uint64_t b)
{
    assert(a > 0 && b > 0 && a / b < (uint64_t{1} << 24));
    // Long division, one bit at a time, until the quotient has 24 significant bits: value is
    // (significand + remainder / b) * 2^exponent.
    uint64_t significand = a / b;
    uint64_t remainder = a % b;
    int exponent = 0;
    while (significand < kHidden) {
        remainder *= 2;
        significand = significand * 2 + (remainder >= b ? 1 : 0);
        if (remainder >= b)
            remainder -= b;
        --exponent;
    }
    const bool round_up = 2 * remainder > b || (2 * remainder == b && significand % 2 == 1);
    if (round_up && ++significand == 2 * kHidden) {
        significand = kHidden;
        ++exponent;
    }
    const int biased = exponent + 23 + 127;
    assert(biased >= 1 && biased <= 254);
    return static_cast<uint32_t>(biased) << 23 | static_cast<uint32_t>(significand - kHidden);
}

bool rounds_to(uint32_t bits, uint64_t i, uint64_t j)
{
    const int biased = static_cast<int>(bits >> 23);
    assert(biased >= 1 && biased <= 254);
    const uint64_t significand = kHidden | (bits & (kHidden - 1));
    const int exponent = biased - 127 - 23; // value = significand * 2^exponent
    // In units of a quarter of the spacing 2^exponent, the upper midpoint is 4m + 2 and the lower
    // one 4m - 2, or 4m - 1 when m = 2^23, whose lower neighbour is half as far away.
    const Uint128 lower = 4 * significand - (significand == kHidden ? 1 : 2);
    const Uint128 upper = 4 * significand + 2;
    // Compare i / j with x * 2^(exponent - 2) as i * 2^(2 - exponent) with x * j, exactly.
    Uint128 scaled_i = i;
    Uint128 scaled_j = j;
    const int shift = 2 - exponent;
    assert(shift < 64 && shift > -64);
    if (shift >= 0)
        scaled_i <<= shift;
    else
        scaled_j <<= -shift;
    const bool even = significand % 2 == 0;
    const bool above_lower = even ? scaled_i >= lower * scaled_j : scaled_i > lower * scaled_j;
    const bool below_upper = even ? scaled_i <= upper * scaled_j : scaled_i < upper * scaled_j;
    return above_lower && below_upper;
}

std::vector<Match> oracle_matches(int32_t reference_numerator, int32_t reference_denominator, int32_t bound)
{
    const uint32_t bits = rounded_quotient_bits(static_cast<uint64_t>(reference_numerator),
                                                static_cast<uint64_t>(reference_denominator));
    const uint64_t significand = kHidden | (bits & (kHidden - 1));
    const int exponent = static_cast<int>(bits >> 23) - 127 - 23;
    std::vector<Match> matches;
    for (int64_t j = 1; j <= bound; ++j) {
        // A matching i lies within half a unit of q * j, since the interval that rounds to q is
        // narrower than 1 / j whenever q * j <= bound < 2^23: try the integers around q * j.
        const Uint128 scaled = static_cast<Uint128>(significand) * static_cast<uint64_t>(j);
        const int64_t near = static_cast<int64_t>(exponent >= 0 ? scaled << exponent : scaled >> -exponent);
        for (int64_t i = std::max<int64_t>(1, near - 1); i <= std::min<int64_t>(bound, near + 1); ++i)
            if (rounds_to(bits, static_cast<uint64_t>(i), static_cast<uint64_t>(j)))
                matches.emplace_back(static_cast<int32_t>(i), static_cast<int32_t>(j));
    }
    std::sort(matches.begin(), matches.end());
    return matches;
}

uint64_t binary32_integer(uint64_t n)
{
    assert(n < (uint64_t{1} << 31));
    if (n < (uint64_t{1} << 24))
        return n;
    // The spacing of binary32 values around n, and n rounded to a multiple of it, ties to the
    // multiple whose significand is even.
    const uint64_t spacing = uint64_t{1} << (std::bit_width(n) - 24);
    const uint64_t below = n - n % spacing;
    const uint64_t rest = n - below;
    if (2 * rest < spacing || (2 * rest == spacing && (below / spacing) % 2 == 0))
        return below;
    return below + spacing;
}

std::vector<Match> oracle_matches_of_numerators(uint32_t bits, int32_t bound, int32_t first_numerator,
                                                int32_t last_numerator)
{
    const double q = static_cast<double>(std::bit_cast<float>(bits));
    // x = binary32(i) / binary32(j) rounds to q only if |x - q| <= q / 2^24 (half the spacing of
    // the values around q, which is at most q / 2^23), so |binary32(i) / q - binary32(j)| is at
    // most binary32(j) / 2^24 <= 2^(k - 24) for bounds below 2^k, and binary32(j) lies within
    // 2^(k - 25) of j. Every match is within 2^(k - 23) of binary32(i) / q: 2 below 2^24, 256
    // below 2^31, and bound >> 23 is at least half of it; try 8 more either side, exactly. A
    // subnormal q has none: x <= 2^-126 would need j >= 2^95, and centre is beyond every bound.
    const int64_t window = 8 + 2 * (int64_t{bound} >> 23);
    std::vector<Match> matches;
    for (int64_t i = std::max(first_numerator, 1); i <= std::min(last_numerator, bound); ++i) {
        const uint64_t numerator = binary32_integer(static_cast<uint64_t>(i));
        const double centre = std::round(static_cast<double>(numerator) / q);
        if (centre > static_cast<double>(bound + window))
            continue;
        const int64_t near = static_cast<int64_t>(centre);
        for (int64_t j = std::max<int64_t>(1, near - window); j <= std::min<int64_t>(bound, near + window); ++j)
            if (rounds_to(bits, numerator, binary32_integer(static_cast<uint64_t>(j))))
                matches.emplace_back(static_cast<int32_t>(i), static_cast<int32_t>(j));
    }
    return matches;
}
