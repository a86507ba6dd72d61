#include "value_description.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <vector>

namespace {

// Decimal digits, least significant first, multiplied in place by a small factor.
void multiply(std::vector<uint8_t> &digits, uint32_t factor)
{
    uint32_t carry = 0;
    for (uint8_t &digit : digits) {
        const uint32_t product = digit * factor + carry;
        digit = static_cast<uint8_t>(product % 10);
        carry = product / 10;
    }
    for (; carry != 0; carry /= 10)
        digits.push_back(static_cast<uint8_t>(carry % 10));
}

// Where L * 2^x lies against 2^t: -1 below, 0 equal, 1 above. L >= 1, below 2^32.
int compare_with_power_of_two(uint64_t significand, int32_t exponent, int32_t power)
{
    const int32_t shift = power - exponent;
    if (shift < 0)
        return 1; // L * 2^(x - t) >= 2
    if (shift >= 40)
        return -1;
    const uint64_t threshold = uint64_t{1} << shift;
    return significand < threshold ? -1 : significand == threshold ? 0 : 1;
}

// The simplest fraction strictly or inclusively between a / b and c / d, 0 <= a / b < c / d, where
// d == 0 stands for an upper end at infinity. The smallest integer in the interval, if there is
// one; else both ends lie within one unit interval (n, n + 1], and the answer is n plus the
// reciprocal of the simplest fraction between the reciprocals of the ends' fractional parts,
// whose ends swap. Every value here is at most the larger of the ends' terms, below 2^52.
Fraction simplest_between(uint64_t a, uint64_t b, bool a_included, uint64_t c, uint64_t d, bool c_included)
{
    const uint64_t whole = a / b;
    const uint64_t smallest = a % b == 0 && a_included ? whole : whole + 1;
    if (d == 0 || smallest * d < c || (smallest * d == c && c_included))
        return Fraction{static_cast<int64_t>(smallest), 1};
    const Fraction inner = simplest_between(d, c - whole * d, c_included, b, a - whole * b, a_included);
    return Fraction{static_cast<int64_t>(whole) * inner.numerator + inner.denominator, inner.numerator};
}

// value = significand * 2^exponent, for a positive finite value, normal or subnormal.
struct Dyadic {
    uint64_t significand;
    int32_t exponent;
};
Dyadic dyadic_of(float value)
{
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    const int32_t biased_exponent = static_cast<int32_t>(bits >> 23);
    const uint64_t field = bits & 0x7FFFFF;
    if (biased_exponent == 0)
        return Dyadic{field, -149};
    return Dyadic{field | 0x800000, biased_exponent - 150};
}

} // namespace

std::string exact_decimal(uint64_t significand, int32_t exponent)
{
    if (significand == 0)
        return "0";
    std::vector<uint8_t> digits;
    for (uint64_t rest = significand; rest != 0; rest /= 10)
        digits.push_back(static_cast<uint8_t>(rest % 10));
    // L * 2^-k = L * 5^k / 10^k: the digits of L * 5^k, with the point k places from the right.
    int32_t fraction_digits = 0;
    for (int32_t k = 0; k < exponent; ++k)
        multiply(digits, 2);
    for (int32_t k = exponent; k < 0; ++k) {
        multiply(digits, 5);
        ++fraction_digits;
    }
    // No trailing zeros after the point.
    size_t lowest = 0;
    while (fraction_digits > 0 && digits[lowest] == 0) {
        ++lowest;
        --fraction_digits;
    }
    const size_t fraction = static_cast<size_t>(fraction_digits);
    if (digits.size() < fraction + 1 + lowest)
        digits.resize(fraction + 1 + lowest, 0);
    std::string text;
    for (size_t k = digits.size(); k-- > lowest;) {
        text += static_cast<char>('0' + digits[k]);
        if (k == lowest + fraction && fraction != 0)
            text += '.';
    }
    return text;
}

RoundingInterval rounding_interval(float value)
{
    // value = M * 2^e, and the spacing of the binary32 values is 2^e above it, and below it too
    // but at a power of two above the smallest normal, where it is 2^(e-1). In units of 2^(e-2)
    // value is 4M, and the ends are halfway to its neighbours: 4M + 2, and 4M - 2 or 4M - 1. An end
    // is a tie, which goes to the even significand, so the ends round to value when M is even.
    // Past the largest finite value, whose M is odd, the upper end rounds to infinity.
    const Dyadic q = dyadic_of(value);
    const bool halved_below = q.significand == 0x800000 && q.exponent > -149;
    return RoundingInterval{4 * q.significand - (halved_below ? 1 : 2), 4 * q.significand + 2, q.exponent - 2,
                            q.significand % 2 == 0};
}

bool simplest_fraction(float value, Fraction &fraction)
{
    const RoundingInterval interval = rounding_interval(value);
    // Both terms from 1 to 2^24 keep P/Q within [2^-24, 2^24]; outside it the ends would not fit
    // the arithmetic below, and there is no answer anyway.
    const int lower_against_most =
        compare_with_power_of_two(interval.lower_significand, interval.exponent, 24);
    const int upper_against_least =
        compare_with_power_of_two(interval.upper_significand, interval.exponent, -24);
    if (lower_against_most > 0 || (lower_against_most == 0 && !interval.closed) || upper_against_least < 0 ||
        (upper_against_least == 0 && !interval.closed))
        return false;
    // Now the ends are L / 2^k with k below 51, or integers below 2^26.
    uint64_t lower = interval.lower_significand, upper = interval.upper_significand, scale = 1;
    if (interval.exponent >= 0) {
        lower <<= interval.exponent;
        upper <<= interval.exponent;
    } else {
        scale = uint64_t{1} << -interval.exponent;
    }
    const Fraction found = simplest_fraction_between(
        Fraction{static_cast<int64_t>(lower), static_cast<int64_t>(scale)},
        Fraction{static_cast<int64_t>(upper), static_cast<int64_t>(scale)}, interval.closed);
    if (found.numerator > kSimplestFractionMaxTerm || found.denominator > kSimplestFractionMaxTerm)
        return false;
    fraction = found;
    return true;
}

Fraction simplest_fraction_between(Fraction lower, Fraction upper, bool closed)
{
    return simplest_between(static_cast<uint64_t>(lower.numerator), static_cast<uint64_t>(lower.denominator),
                            closed, static_cast<uint64_t>(upper.numerator),
                            static_cast<uint64_t>(upper.denominator), closed);
}

std::string bits_text(float value)
{
    char pattern[16];
    std::snprintf(pattern, sizeof pattern, "0x%08X", static_cast<unsigned>(std::bit_cast<uint32_t>(value)));
    return pattern;
}

std::string exact_value_text(float value)
{
    const Dyadic q = dyadic_of(value);
    return exact_decimal(q.significand, q.exponent);
}

std::string describe_value(float value)
{
    const RoundingInterval interval = rounding_interval(value);
    std::string text = "bits: " + bits_text(value) + "\n";
    text += "exact value: " + exact_value_text(value) + "\n";
    text += std::string("rounded from: ") + (interval.closed ? "[" : "(") +
            exact_decimal(interval.lower_significand, interval.exponent) + ", " +
            exact_decimal(interval.upper_significand, interval.exponent) + (interval.closed ? "]" : ")") +
            "\n";
    Fraction fraction;
    if (simplest_fraction(value, fraction))
        text += "simplest fraction: " + std::to_string(fraction.numerator) + "/" +
                std::to_string(fraction.denominator) + "\n";
    else
        text += "simplest fraction: none with both terms up to " + std::to_string(kSimplestFractionMaxTerm) +
                "\n";
    return text;
}
