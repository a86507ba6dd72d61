#include "value_description.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Decimal digits, least significant first, multiplied in place by a factor below 2^31: each digit
// times it plus a carry below it stays below 10 times it, so the carry does too.
void multiply(std::vector<uint8_t> &digits, uint64_t factor)
{
    uint64_t carry = 0;
    for (uint8_t &digit : digits) {
        const uint64_t product = digit * factor + carry;
        digit = static_cast<uint8_t>(product % 10);
        carry = product / 10;
    }
    for (; carry != 0; carry /= 10)
        digits.push_back(static_cast<uint8_t>(carry % 10));
}

// Where L * 2^x lies against 2^t: -1 below, 0 equal, 1 above. L >= 1.
int compare_with_power_of_two(uint64_t significand, int32_t exponent, int32_t power)
{
    const int32_t shift = power - exponent;
    if (shift < 0)
        return 1; // L * 2^(x - t) >= 2
    if (shift >= 64)
        return -1;
    const uint64_t threshold = uint64_t{1} << shift;
    return significand < threshold ? -1 : significand == threshold ? 0 : 1;
}

// A rational whole + part / denominator, part < denominator, or infinity where denominator is 0.
// Written so, an end of the interval that rounds to a binary64 value below 2^-9, 2^-x / U with
// 2^-x >= 2^64, fits in 64 bits where its fraction would not.
struct Mixed {
    uint64_t whole, part, denominator;
};
constexpr uint64_t kBeyondEveryTerm = uint64_t{1} << 62;

Mixed mixed(uint64_t numerator, uint64_t denominator)
{
    if (denominator == 0)
        return Mixed{0, 0, 0};
    return Mixed{numerator / denominator, numerator % denominator, denominator};
}

// 2^k / divisor, by long division, for 0 < divisor < 2^63 (so twice a remainder fits). The whole
// part stops growing once it reaches 2^62: past every term asked for, where its exact value makes
// no difference to the walk.
Mixed power_of_two_over(int32_t k, uint64_t divisor)
{
    Mixed quotient = mixed(1, divisor);
    for (int32_t bit = 0; bit < k; ++bit) {
        quotient.part *= 2;
        const uint64_t carry = quotient.part >= divisor ? 1 : 0;
        quotient.part -= carry * divisor;
        quotient.whole = quotient.whole >= kBeyondEveryTerm ? kBeyondEveryTerm : 2 * quotient.whole + carry;
    }
    return quotient;
}

// The simplest fraction strictly or inclusively between lower and upper, 0 <= lower < upper, with
// both terms at most most; false where its terms are larger. The smallest integer in the interval,
// if there is one; else both ends lie within one unit interval (n, n + 1], and the answer is n plus
// the reciprocal of the simplest fraction between the reciprocals of the ends' fractional parts,
// whose ends swap. Nothing can overflow: the reciprocals' denominators are the ends' fractional
// parts' numerators, below the ends' denominators, so every number is below the largest of these
// or a whole part, which stops the walk once it is past most; the answer's terms are checked
// against most before they are formed. The inner fraction is at least 1, its terms at most the
// answer's.
bool simplest_between(Mixed lower, bool lower_included, Mixed upper, bool upper_included, uint64_t most,
                      Fraction &found)
{
    if (lower.whole > most)
        return false;
    const uint64_t smallest = lower.part == 0 && lower_included ? lower.whole : lower.whole + 1;
    if (upper.denominator == 0 || smallest < upper.whole ||
        (smallest == upper.whole && (upper.part != 0 || upper_included))) {
        if (smallest > most)
            return false;
        found = Fraction{static_cast<int64_t>(smallest), 1};
        return true;
    }
    // Here smallest is n + 1, and upper is n + part / denominator, or n + 1 excluded.
    const uint64_t upper_rest = (upper.whole - lower.whole) * upper.denominator + upper.part;
    Fraction inner;
    if (!simplest_between(mixed(upper.denominator, upper_rest), upper_included, mixed(lower.denominator, lower.part),
                          lower_included, most, inner))
        return false;
    const uint64_t numerator = static_cast<uint64_t>(inner.numerator);
    const uint64_t denominator = static_cast<uint64_t>(inner.denominator);
    if (lower.whole > (most - denominator) / numerator)
        return false;
    found = Fraction{static_cast<int64_t>(lower.whole * numerator + denominator), inner.numerator};
    return true;
}

// value = significand * 2^exponent, for a positive finite value of the format, normal or subnormal.
struct Dyadic {
    uint64_t significand;
    int32_t exponent;
};
Dyadic dyadic_of(Format format, double value)
{
    const FormatInfo &info = format_info(format);
    const int32_t fraction_bits = info.precision - 1;
    const uint64_t bits = format_bits(format, value);
    const int32_t biased_exponent = static_cast<int32_t>(bits >> fraction_bits);
    const uint64_t field = bits & ((uint64_t{1} << fraction_bits) - 1);
    const int32_t subnormal_exponent = info.min_exponent - fraction_bits;
    if (biased_exponent == 0)
        return Dyadic{field, subnormal_exponent};
    return Dyadic{field | uint64_t{1} << fraction_bits, subnormal_exponent + biased_exponent - 1};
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
    // The powers go in 30 twos or 13 fives at a time, each below 2^31, as binary64's ends need
    // over a thousand.
    for (int32_t left = exponent; left > 0; left -= 30)
        multiply(digits, uint64_t{1} << std::min(left, 30));
    int32_t fraction_digits = exponent < 0 ? -exponent : 0;
    for (int32_t left = fraction_digits; left > 0; left -= 13) {
        uint64_t power = 1;
        for (int32_t k = 0; k < std::min(left, 13); ++k)
            power *= 5;
        multiply(digits, power);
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

RoundingInterval rounding_interval(Format format, double value)
{
    // value = M * 2^e, and the spacing of the format's values is 2^e above it, and below it too
    // but at a power of two above the smallest normal, where it is 2^(e-1). In units of 2^(e-2)
    // value is 4M, and the ends are halfway to its neighbours: 4M + 2, and 4M - 2 or 4M - 1. An end
    // is a tie, which goes to the even significand, so the ends round to value when M is even.
    // Past the largest finite value, whose M is odd, the upper end rounds to infinity. M is below
    // 2^53, so 4M + 2 fits.
    const FormatInfo &info = format_info(format);
    const Dyadic q = dyadic_of(format, value);
    const bool halved_below = q.significand == uint64_t{1} << (info.precision - 1) &&
                              q.exponent > info.min_exponent - (info.precision - 1);
    return RoundingInterval{4 * q.significand - (halved_below ? 1 : 2), 4 * q.significand + 2, q.exponent - 2,
                            q.significand % 2 == 0};
}

bool simplest_fraction(Format format, double value, Fraction &fraction)
{
    const int32_t precision = format_info(format).precision;
    const RoundingInterval interval = rounding_interval(format, value);
    // Both terms from 1 to 2^p keep P/Q within [2^-p, 2^p]; an interval wholly outside it has no
    // answer, and its ends would not fit the arithmetic below.
    if (compare_with_power_of_two(interval.lower_significand, interval.exponent, precision) > 0 ||
        compare_with_power_of_two(interval.upper_significand, interval.exponent, -precision) < 0)
        return false;
    // The ends are L * 2^x and U * 2^x with 2 <= L < U <= L + 4 < 2^55. Where x >= 0, L * 2^x <= 2^p
    // gives 2^x <= 2^(p-1), and U * 2^x < 2^(p+2): integers. Where x < 0, 2^-x is a denominator
    // when below 2^64; at or above it, U * 2^x < 1, and the answer is the reciprocal of the simplest
    // fraction between 2^-x / U and 2^-x / L, whose denominators are U and L.
    const uint64_t most = static_cast<uint64_t>(simplest_fraction_max_term(format));
    const uint64_t lower = interval.lower_significand, upper = interval.upper_significand;
    const bool closed = interval.closed;
    if (interval.exponent >= 0)
        return simplest_between(mixed(lower << interval.exponent, 1), closed, mixed(upper << interval.exponent, 1),
                                closed, most, fraction);
    const int32_t k = -interval.exponent;
    if (k < 64)
        return simplest_between(mixed(lower, uint64_t{1} << k), closed, mixed(upper, uint64_t{1} << k), closed, most,
                                fraction);
    Fraction reciprocal;
    if (!simplest_between(power_of_two_over(k, upper), closed, power_of_two_over(k, lower), closed, most, reciprocal))
        return false;
    fraction = Fraction{reciprocal.denominator, reciprocal.numerator};
    return true;
}

Fraction simplest_fraction_between(Fraction lower, Fraction upper, bool closed)
{
    // Terms below 2^62 give an answer's below 2^63 (the header says why), never refused.
    Fraction found;
    simplest_between(mixed(static_cast<uint64_t>(lower.numerator), static_cast<uint64_t>(lower.denominator)), closed,
                     mixed(static_cast<uint64_t>(upper.numerator), static_cast<uint64_t>(upper.denominator)), closed,
                     UINT64_MAX, found);
    return found;
}

std::string bits_text(Format format, double value)
{
    char pattern[24];
    std::snprintf(pattern, sizeof pattern, "0x%0*llX", static_cast<int>(format_info(format).width / 4),
                  static_cast<unsigned long long>(format_bits(format, value)));
    return pattern;
}

std::string exact_value_text(Format format, double value)
{
    const Dyadic q = dyadic_of(format, value);
    return exact_decimal(q.significand, q.exponent);
}

std::string describe_value(Format format, double value)
{
    const RoundingInterval interval = rounding_interval(format, value);
    std::string text = "bits: " + bits_text(format, value) + "\n";
    text += "exact value: " + exact_value_text(format, value) + "\n";
    text += std::string("rounded from: ") + (interval.closed ? "[" : "(") +
            exact_decimal(interval.lower_significand, interval.exponent) + ", " +
            exact_decimal(interval.upper_significand, interval.exponent) + (interval.closed ? "]" : ")") +
            "\n";
    Fraction fraction;
    if (simplest_fraction(format, value, fraction))
        text += "simplest fraction: " + std::to_string(fraction.numerator) + "/" +
                std::to_string(fraction.denominator) + "\n";
    else
        text += "simplest fraction: none with both terms up to " +
                std::to_string(simplest_fraction_max_term(format)) + "\n";
    return text;
}
