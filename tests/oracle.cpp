#include "oracle.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <limits>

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

double exact_rounding(const ExactFormat &format, uint64_t a, uint64_t b, int exponent)
{
    assert(a > 0 && b > 0);
    const int width_a = static_cast<int>(std::bit_width(a)), width_b = static_cast<int>(std::bit_width(b));
    assert(width_a + width_b + format.precision <= 127);
    // The binade of a / b: 2^d <= a / b < 2^(d + 1).
    int d = width_a - width_b;
    if (d >= 0 ? Uint128{a} < (Uint128{b} << d) : (Uint128{a} << -d) < Uint128{b})
        --d;
    const double infinity = std::numeric_limits<double>::infinity();
    const int binade = exponent + d;
    if (binade > format.max_exponent)
        return infinity;
    // The spacing of the format's values there, 2^quantum, and a / b * 2^exponent in units of it,
    // n + rest / den, rounded to the integer n.
    const int quantum = std::max(binade, format.min_exponent) - (format.precision - 1);
    const int shift = exponent - quantum;
    // Below a quarter of the smallest spacing: zero.
    if (shift < -(width_a + 2))
        return 0;
    Uint128 numerator = a, denominator = b;
    if (shift >= 0)
        numerator <<= shift;
    else
        denominator <<= -shift;
    Uint128 n = 0, rest = 0;
    if (numerator >> 64 == 0 && denominator >> 64 == 0) {
        // The same division, quicker where both fit 64 bits.
        const uint64_t low_numerator = static_cast<uint64_t>(numerator),
                       low_denominator = static_cast<uint64_t>(denominator);
        n = low_numerator / low_denominator;
        rest = low_numerator % low_denominator;
    } else {
        n = numerator / denominator;
        rest = numerator % denominator;
    }
    if (2 * rest > denominator || (2 * rest == denominator && n % 2 == 1))
        ++n;
    const double value = std::ldexp(static_cast<double>(n), quantum);
    const double largest = std::ldexp(std::ldexp(1.0, format.precision) - 1,
                                      format.max_exponent - format.precision + 1);
    return value > largest ? infinity : value;
}

double exact_integer(const ExactFormat &format, uint64_t n)
{
    return exact_rounding(format, n, 1, 0);
}

std::vector<Match> exact_format_matches(const ExactFormat &format, double reference, int32_t bound,
                                        int32_t first_numerator, int32_t last_numerator)
{
    std::vector<Match> matches;
    for (int64_t i = std::max(first_numerator, 1); i <= std::min(last_numerator, bound); ++i) {
        const double dividend = exact_integer(format, static_cast<uint64_t>(i));
        // An infinite dividend has no finite quotient.
        if (std::isinf(dividend))
            continue;
        // The values of integers are integers, below 2^32 here; an infinite divisor gives 0.
        const auto quotient = [&](int64_t j) {
            const double divisor = exact_integer(format, static_cast<uint64_t>(j));
            return std::isinf(divisor) ? 0.0
                                       : exact_rounding(format, static_cast<uint64_t>(dividend),
                                                        static_cast<uint64_t>(divisor), 0);
        };
        // The first j whose quotient is at most reference, then the first whose is below it.
        const auto first_where = [&](auto holds) {
            int64_t low = 1, high = int64_t{bound} + 1;
            while (low < high) {
                const int64_t middle = low + (high - low) / 2;
                if (holds(quotient(middle)))
                    high = middle;
                else
                    low = middle + 1;
            }
            return low;
        };
        const int64_t first_match = first_where([&](double q) { return q <= reference; });
        const int64_t past_last = first_where([&](double q) { return q < reference; });
        for (int64_t j = first_match; j < past_last; ++j)
            matches.emplace_back(static_cast<int32_t>(i), static_cast<int32_t>(j));
    }
    return matches;
}
