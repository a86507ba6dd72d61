// The simplest fraction between two ends, against a search of every fraction with small terms in
// exact integer arithmetic: every interval between two fractions of terms up to 12, ends included
// and not, and the decimal expansion of dyadic rationals against their digits worked out apart.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "value_description.h"

namespace {

// a/b against c/d, by cross-multiplication.
int compare(int64_t a, int64_t b, int64_t c, int64_t d)
{
    return a * d < c * b ? -1 : a * d == c * b ? 0 : 1;
}

Fraction least_denominator_between(Fraction lower, Fraction upper, bool closed)
{
    for (int64_t q = 1;; ++q)
        for (int64_t p = lower.numerator * q / lower.denominator;
             p <= upper.numerator * q / upper.denominator + 1; ++p) {
            const int against_lower = compare(p, q, lower.numerator, lower.denominator);
            const int against_upper = compare(p, q, upper.numerator, upper.denominator);
            if ((against_lower > 0 || (closed && against_lower == 0)) &&
                (against_upper < 0 || (closed && against_upper == 0)))
                return Fraction{p, q};
        }
}

TEST(SimplestFraction, IsTheLeastDenominatorBetweenAnyTwoEnds)
{
    int intervals = 0;
    for (int64_t a = 0; a <= 12; ++a)
        for (int64_t b = 1; b <= 12; ++b)
            for (int64_t c = 1; c <= 12; ++c)
                for (int64_t d = 1; d <= 12; ++d) {
                    if (compare(a, b, c, d) >= 0)
                        continue;
                    for (const bool closed : {false, true}) {
                        const Fraction want = least_denominator_between({a, b}, {c, d}, closed);
                        const Fraction got = simplest_fraction_between({a, b}, {c, d}, closed);
                        ASSERT_EQ(got.numerator * want.denominator, want.numerator * got.denominator)
                            << a << "/" << b << " to " << c << "/" << d << (closed ? " closed" : " open");
                        ASSERT_EQ(got.denominator, want.denominator);
                        ++intervals;
                    }
                }
    EXPECT_GT(intervals, 10000);
}

TEST(ExactDecimal, WritesEveryDigitAndNoTrailingZero)
{
    struct Case {
        uint64_t significand;
        int32_t exponent;
        std::string text;
    };
    const Case cases[] = {
        {1, 0, "1"},
        {0, 5, "0"},
        {3, -1, "1.5"},
        {5, -2, "1.25"},
        {10, -2, "2.5"},
        {1, -10, "0.0009765625"},
        {1, 64, "18446744073709551616"},
        {255, 3, "2040"},
        {13421773, -27, "0.100000001490116119384765625"},
        {16777215, 104, "340282346638528859811704183484516925440"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(exact_decimal(c.significand, c.exponent), c.text) << c.significand << " * 2^" << c.exponent;
}

} // namespace
