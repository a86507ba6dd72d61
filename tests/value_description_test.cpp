// The simplest fraction between two ends, against a search of every fraction with small terms in
// exact integer arithmetic: every interval between two fractions of terms up to 12, ends included
// and not, and seeded ones between ends of binary64-sized terms; a value's simplest fraction
// against the search's own quotients, over every value of the 16-bit formats and for seeded
// quotients in binary32 and binary64; and the decimal expansion of dyadic rationals against their
// digits worked out apart.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "formats.h"
#include "value_description.h"

namespace {

__extension__ typedef unsigned __int128 Wide;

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

// Ends of terms from 2^32 up to 2^62, a/b to c/d, about 1/width apart, so that the answer's
// denominator is at most width + 1 and a search of every denominator finds it; every product
// below is of terms below 2^63 and 2^21, or of two below 2^63, in 128 bits.
TEST(SimplestFraction, IsTheLeastDenominatorBetweenEndsOfBinary64SizedTerms)
{
    std::mt19937_64 generator(20261222);
    const auto between = [&](uint64_t least, uint64_t most) {
        return std::uniform_int_distribution<uint64_t>(least, most)(generator);
    };
    for (int k = 0; k < 400; ++k) {
        const uint64_t b = between(uint64_t{1} << 32, (uint64_t{1} << 62) - 1);
        const uint64_t d = between(uint64_t{1} << 32, (uint64_t{1} << 61) - 1);
        const uint64_t a = between(0, b);
        const uint64_t width = between(1, 1000000);
        // c/d above a/b by about 1/width; c <= 2 d + 1 < 2^62 since a/b <= 1.
        const uint64_t c = static_cast<uint64_t>(Wide{a} * d / b) + d / width + 1;
        const bool closed = k % 2 == 0;
        const Fraction got = simplest_fraction_between({static_cast<int64_t>(a), static_cast<int64_t>(b)},
                                                       {static_cast<int64_t>(c), static_cast<int64_t>(d)}, closed);
        // The least q with an integer p in [a q / b, c q / d], ends as closed says.
        Fraction want{0, 0};
        for (uint64_t q = 1; want.denominator == 0; ++q) {
            const uint64_t floor = static_cast<uint64_t>(Wide{a} * q / b);
            for (const uint64_t p : {floor, floor + 1}) {
                const Wide low = Wide{a} * q, pb = Wide{p} * b, pd = Wide{p} * d, high = Wide{c} * q;
                if ((pb > low || (closed && pb == low)) && (pd < high || (closed && pd == high))) {
                    want = Fraction{static_cast<int64_t>(p), static_cast<int64_t>(q)};
                    break;
                }
            }
        }
        ASSERT_EQ(got.numerator, want.numerator) << a << "/" << b << " to " << c << "/" << d;
        ASSERT_EQ(got.denominator, want.denominator) << a << "/" << b << " to " << c << "/" << d;
    }
}

// A 16-bit format's every positive finite value: its simplest fraction is the first P/Q, in the
// order of least denominator and then least numerator, whose quotient in the format, as the search
// works it out, is the value; none where no P/Q with both terms up to 2^p has it.
TEST(SimplestFraction, IsTheFirstFractionWithTheValueInEverySixteenBitValue)
{
    for (const Format format : {Format::Binary16, Format::Bfloat16}) {
        const int64_t most = format_info(format).exact_integers();
        std::vector<Fraction> first(1 << 16);
        for (int64_t q = 1; q <= most; ++q)
            for (int64_t p = 1; p <= most; ++p) {
                Fraction &known = first[static_cast<size_t>(format_bits(format, format_quotient(format, p, q)))];
                if (known.denominator == 0)
                    known = Fraction{p, q};
            }
        const size_t infinity = static_cast<size_t>(format_bits(format, INFINITY));
        int with_fraction = 0;
        for (size_t bits = 1; bits < infinity; ++bits) {
            Fraction got;
            const bool found = simplest_fraction(format, format_from_bits(format, bits), got);
            ASSERT_EQ(found, first[bits].denominator != 0) << format_info(format).name << " " << bits;
            if (found) {
                ASSERT_EQ(got.numerator, first[bits].numerator) << format_info(format).name << " " << bits;
                ASSERT_EQ(got.denominator, first[bits].denominator) << format_info(format).name << " " << bits;
                ++with_fraction;
            }
        }
        EXPECT_GT(with_fraction, 1000) << format_info(format).name;
    }
}

// The quotient of seeded P/Q in binary32 and binary64: P and Q below 1000; or each up to a power
// of two from 2 to 2^p, so that quotients from 2^-p to 2^p come as often as those near 1; or one
// term up to 4 and the other above 2^(p-1), the quotients at the ends of that range. The simplest
// fraction has that quotient, a denominator at most Q (at Q, a numerator at most P), and no
// denominator below it up to 2000 has a numerator with that quotient.
TEST(SimplestFraction, OfAQuotientHasItAndNoDenominatorBelowHasIt)
{
    std::mt19937_64 generator(20261223);
    const auto between = [&](int64_t least, int64_t most) {
        return std::uniform_int_distribution<int64_t>(least, most)(generator);
    };
    for (const Format format : {Format::Binary32, Format::Binary64}) {
        const int32_t precision = format_info(format).precision;
        const int64_t most = format_info(format).exact_integers();
        for (int k = 0; k < 600; ++k) {
            int64_t p = between(1, 999), q = between(1, 999);
            if (k % 3 == 1) {
                p = between(1, int64_t{1} << between(1, precision));
                q = between(1, int64_t{1} << between(1, precision));
            } else if (k % 3 == 2) {
                p = between(1, 4);
                q = between(most / 2 + 1, most);
                if (k % 2 == 0)
                    std::swap(p, q);
            }
            const double value = format_quotient(format, p, q);
            Fraction got;
            ASSERT_TRUE(simplest_fraction(format, value, got)) << p << "/" << q;
            ASSERT_EQ(format_quotient(format, got.numerator, got.denominator), value) << p << "/" << q;
            ASSERT_LE(got.denominator, q) << p << "/" << q;
            if (got.denominator == q) {
                ASSERT_LE(got.numerator, p) << p << "/" << q;
            }
            for (int64_t d = 1; d < std::min<int64_t>(got.denominator, 2000); ++d) {
                // value * d is within one of the numerator any such fraction would have.
                const double near = std::floor(value * static_cast<double>(d));
                for (double n = std::max(1.0, near - 1); n <= near + 2 && n <= static_cast<double>(most); ++n)
                    ASSERT_NE(format_quotient(format, static_cast<int64_t>(n), d), value)
                        << p << "/" << q << ": " << n << "/" << d << " comes before " << got.numerator << "/"
                        << got.denominator;
            }
        }
    }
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

// binary64's largest finite value, its smallest subnormal and the lower end of the interval that
// rounds to it: their lengths and ends, from Python's integers ((2^53 - 1) * 2^971, 5^1074, 5^1075).
TEST(ExactDecimal, WritesBinary64sExtremesInFull)
{
    struct Case {
        uint64_t significand;
        int32_t exponent;
        size_t zeros_after_point;
        size_t significant_digits;
        std::string leading, trailing;
    };
    const Case cases[] = {
        {(uint64_t{1} << 53) - 1, 971, 0, 309, "17976931348623157081", "184124858368"},
        {1, -1074, 323, 751, "49406564584124654417", "265625"},
        {2, -1076, 323, 752, "24703282292062327208", "328125"},
    };
    for (const Case &c : cases) {
        const std::string text = exact_decimal(c.significand, c.exponent);
        const std::string before = c.zeros_after_point == 0 ? "" : "0." + std::string(c.zeros_after_point, '0');
        ASSERT_EQ(text.size(), before.size() + c.significant_digits) << c.significand << " * 2^" << c.exponent;
        EXPECT_EQ(text.substr(0, before.size()), before);
        EXPECT_EQ(text.substr(before.size(), c.leading.size()), c.leading);
        EXPECT_EQ(text.substr(text.size() - c.trailing.size()), c.trailing);
    }
}

} // namespace
