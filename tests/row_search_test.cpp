// The search by rows held to what it claims: the exhaustive kernels' bytes on a seeded table of
// values and bounds in every format, each row's ends checked by exact rational rounding of the
// quotients just inside and just outside them up to the largest bound, and the closed-form counts
// against the rows' sums and the exhaustive counts.
#include <gtest/gtest.h>

#include <boost/multiprecision/cpp_int.hpp>

#include <cmath>
#include <numeric>
#include <random>
#include <string>

#include "question.h"
#include "quotient_search.h"
#include "row_search.h"

namespace {

using boost::multiprecision::cpp_int;

// num / den, both positive, rounded once to p bits with ties to even, through the subnormals below
// 2^min_exponent; by integer division, with nothing of the code under test. The quotients here lie
// far inside every format's largest value.
double exact_round(int p, int min_exponent, const cpp_int &num, const cpp_int &den)
{
    const auto at_least = [&](int k) { return k >= 0 ? num >= (den << k) : (num << -k) >= den; };
    int exponent = static_cast<int>(boost::multiprecision::msb(num)) - static_cast<int>(boost::multiprecision::msb(den));
    if (!at_least(exponent))
        --exponent;
    const int quantum = std::max(exponent, min_exponent) - (p - 1);
    cpp_int n = num, d = den;
    if (quantum >= 0)
        d <<= quantum;
    else
        n <<= -quantum;
    cpp_int m = n / d;
    const cpp_int twice_rest = 2 * (n % d);
    if (twice_rest > d || (twice_rest == d && (m & 1) != 0))
        ++m;
    return std::ldexp(m.convert_to<double>(), quantum);
}

// A double's value as a fraction.
void as_fraction(double x, cpp_int &num, cpp_int &den)
{
    int exponent = 0;
    const double fraction = std::frexp(x, &exponent);
    num = cpp_int(static_cast<uint64_t>(std::ldexp(fraction, 64 - 11)));
    exponent -= 64 - 11;
    den = 1;
    if (exponent >= 0)
        num <<= exponent;
    else
        den <<= -exponent;
}

// The format's quotient of i by j, exactly: each integer rounded to the format, the quotient of
// the two rounded once, to binary32 first for the 16-bit formats.
double exact_quotient(Format format, int64_t i, int64_t j)
{
    const FormatInfo &info = format_info(format);
    const double fi = exact_round(info.precision, info.min_exponent, cpp_int(i), 1);
    const double fj = exact_round(info.precision, info.min_exponent, cpp_int(j), 1);
    const cpp_int a(static_cast<uint64_t>(fi)), b(static_cast<uint64_t>(fj));
    if (format == Format::Binary32 || format == Format::Binary64)
        return exact_round(info.precision, info.min_exponent, a, b);
    cpp_int num, den;
    as_fraction(exact_round(24, -126, a, b), num, den);
    return exact_round(info.precision, info.min_exponent, num, den);
}

const char *name_of(Format format)
{
    return format_info(format).name;
}

// The lines of a search, as float-fractions prints them.
void add_line(void *context, int32_t numerator, int32_t denominator)
{
    append_line(*static_cast<std::string *>(context), numerator, denominator);
}

void add_run(void *context, const RowRun &run)
{
    for (int64_t i = run.first_numerator; i <= run.last_numerator; ++i)
        for (int64_t j = run.denominators.first; j <= run.denominators.last; ++j)
            append_line(*static_cast<std::string *>(context), i, j);
}

std::string by_rows(Format format, double value, int64_t bound, int64_t first, int64_t last)
{
    std::string lines;
    EXPECT_EQ(search_rows(format, value, bound, first, last, add_run, &lines), std::min(last, bound));
    return lines;
}

std::string exhaustive(Format format, double value, int32_t bound, int32_t first, int32_t last)
{
    std::string lines;
    quotient_search_format(format, value, bound, first, last, add_line, &lines);
    return lines;
}

MatchCount lines_in(const std::string &lines)
{
    return MatchCount(std::count(lines.begin(), lines.end(), '\n'));
}

// A whole number from 1 to n, from the seeded generator.
int64_t one_to(std::mt19937_64 &random, int64_t n)
{
    return 1 + static_cast<int64_t>(random() % static_cast<uint64_t>(n));
}

constexpr Format kFormats[] = {Format::Binary16, Format::Bfloat16, Format::Binary32, Format::Binary64};

} // namespace

// A seeded table of values in every format: quotients of random pairs (which have matches),
// decimals, the smallest and largest quotients (1/bound and bound/1), a binary16 subnormal and a
// value no fraction reaches. Rows and kernels print the same bytes, for the whole search and for a
// range of numerators, the last numerator and a range of one row among them.
TEST(RowSearch, PrintsTheExhaustiveSearchsBytes)
{
    std::mt19937_64 random(20270102);
    for (const Format format : kFormats) {
        for (int trial = 0; trial < 24; ++trial) {
            const int32_t bound = static_cast<int32_t>(one_to(random, trial < 4 ? 40 : 1500));
            double value = 0;
            switch (trial % 6) {
            case 0:
                value = format_quotient(format, 1, bound);
                break;
            case 1:
                value = format_quotient(format, bound, 1);
                break;
            case 2:
                value = round_to_format(format, 0.1 * static_cast<double>(one_to(random, 30)));
                break;
            default:
                value = format_quotient(format, one_to(random, bound), one_to(random, bound));
            }
            const std::string name = std::string(name_of(format)) + " " + std::to_string(value) + " to " +
                                     std::to_string(bound);
            EXPECT_EQ(by_rows(format, value, bound, 1, bound), exhaustive(format, value, bound, 1, bound)) << name;
            const int32_t first = static_cast<int32_t>(one_to(random, bound));
            const int32_t last = trial % 3 == 0 ? first : static_cast<int32_t>(first - 1 + one_to(random, bound - first + 1));
            EXPECT_EQ(by_rows(format, value, bound, first, last), exhaustive(format, value, bound, first, last))
                << name << " from " << first << " to " << last;
        }
    }
    // A binary16 subnormal that fractions reach (1/20000 and its like), and values none reaches.
    EXPECT_NE(by_rows(Format::Binary16, format_quotient(Format::Binary16, 1, 20000), 30000, 1, 3), "");
    EXPECT_EQ(by_rows(Format::Binary16, format_quotient(Format::Binary16, 1, 20000), 30000, 1, 30000),
              exhaustive(Format::Binary16, format_quotient(Format::Binary16, 1, 20000), 30000, 1, 30000));
    EXPECT_EQ(by_rows(Format::Binary32, 1e30, 1000, 1, 1000), "");
    EXPECT_EQ(by_rows(Format::Binary64, 1e-300, 1000, 1, 1000), "");
    EXPECT_EQ(by_rows(Format::Binary16, 0x1p-24, 65519, 1, 65519), "");
}

// The 16-bit formats' whole domains, where a value's rows are long and runs of numerators share
// them: the same bytes as the kernels, and the same count by rows.
TEST(RowSearch, SearchesTheSixteenBitFormatsWholeDomains)
{
    const struct {
        Format format;
        double value;
    } cases[] = {
        {Format::Binary16, round_to_format(Format::Binary16, 0.1)},
        {Format::Binary16, round_to_format(Format::Binary16, 355.0 / 113)},
        {Format::Bfloat16, round_to_format(Format::Bfloat16, 1000.0)},
        {Format::Bfloat16, round_to_format(Format::Bfloat16, 1.0 / 3)},
    };
    for (const auto &c : cases) {
        const std::string rows = by_rows(c.format, c.value, 65519, 1, 65519);
        EXPECT_EQ(rows, exhaustive(c.format, c.value, 65519, 1, 65519)) << name_of(c.format) << " " << c.value;
        int64_t last = 0;
        EXPECT_EQ(count_by_rows(c.format, c.value, 65519, 1, 65519, last), lines_in(rows));
        EXPECT_EQ(last, 65519);
    }
}

// Rows at the bounds where the formats' integers stop being exact, at the exhaustive search's
// largest bound and at the rows' own: each row's ends are matches, and the denominators just
// outside them are not, by exact rational rounding; an empty row's quotients step over the value.
TEST(RowSearch, RowEndsHoldByExactRoundingUpToTheLargestBound)
{
    std::mt19937_64 random(53);
    const int64_t bounds[] = {(1 << 24) - 1, 1 << 24, (1 << 24) + 1, INT32_MAX, kLargestBound};
    for (const Format format : {Format::Bfloat16, Format::Binary32, Format::Binary64})
        for (const int64_t bound : bounds)
            for (int trial = 0; trial < 6; ++trial) {
                // A value some pair near the bound has, so that the rows near it have matches.
                const int64_t p = bound + 1 - one_to(random, 1000);
                const int64_t q = trial == 0 ? 1 : bound + 1 - one_to(random, bound / 2);
                const double value = exact_quotient(format, p, q);
                for (const int64_t i : {p, p - 1, bound, int64_t{1}, one_to(random, bound)}) {
                    const Denominators row = row_denominators(format, value, bound, i);
                    const std::string name = std::string(name_of(format)) + " to " + std::to_string(bound) +
                                             ", " + std::to_string(p) + "/" + std::to_string(q) + ", row " +
                                             std::to_string(i);
                    ASSERT_TRUE(row.first >= 1 && row.last <= bound && row.first <= row.last + 1) << name;
                    if (!row.empty()) {
                        EXPECT_EQ(exact_quotient(format, i, row.first), value) << name;
                        EXPECT_EQ(exact_quotient(format, i, row.last), value) << name;
                    }
                    if (row.first > 1) {
                        EXPECT_GT(exact_quotient(format, i, row.first - 1), value) << name;
                    }
                    if (row.last < bound) {
                        EXPECT_LT(exact_quotient(format, i, row.last + 1), value) << name;
                    }
                }
                EXPECT_FALSE(row_denominators(format, value, bound, p).empty());
            }
}

// The integers that share a value: every one of a run rounds to the value of its first, and the
// one after it does not, on both sides of every format's last exact integer and at the largest.
TEST(RowSearch, RunsOfNumeratorsShareTheirValue)
{
    for (const Format format : kFormats) {
        const FormatInfo &info = format_info(format);
        const int64_t exact = info.exact_integers();
        for (const int64_t start : {exact - 3, exact * 4 - 40, info.largest_bound - 600}) {
            if (start < 1 || start > info.largest_bound)
                continue;
            for (int64_t n = start; n <= std::min(start + 300, info.largest_bound);) {
                const int64_t last = last_of_same_value(format, n);
                ASSERT_GE(last, n);
                const double value = integer_in_format(format, n);
                EXPECT_EQ(integer_in_format(format, last), value) << info.name << " " << n;
                if (last < info.largest_bound) {
                    EXPECT_NE(integer_in_format(format, last + 1), value) << info.name << " " << last;
                }
                n = last + 1;
            }
        }
    }
}

// Counts in closed form: against the exhaustive count, every format at the bound where its
// integers stop being exact and below; and against the rows' sums for windows of numerators at
// binary32's 2^24 and binary64's 2^53 - 1.
TEST(RowSearch, CountsInClosedFormAsTheRowsAndTheKernelsCount)
{
    std::mt19937_64 random(7);
    for (const Format format : kFormats) {
        const int64_t exact = format_info(format).exact_integers();
        for (int trial = 0; trial < 8; ++trial) {
            const int64_t bound =
                std::min<int64_t>(trial < 2 ? 4096 : one_to(random, 2048), exact);
            ASSERT_TRUE(counts_in_closed_form(format, bound));
            const double value = trial == 3 ? round_to_format(format, 1.0 / 3)
                                            : format_quotient(format, one_to(random, bound), one_to(random, bound));
            const int64_t first = trial % 2 == 0 ? 1 : one_to(random, bound);
            const int64_t last = first - 1 + one_to(random, bound - first + 1);
            const std::string name = std::string(name_of(format)) + " " + std::to_string(value) + " to " +
                                     std::to_string(bound);
            EXPECT_EQ(count_in_closed_form(format, value, bound, first, last),
                      lines_in(exhaustive(format, value, static_cast<int32_t>(bound), static_cast<int32_t>(first),
                                          static_cast<int32_t>(last))))
                << name;
        }
    }
    const struct {
        Format format;
        int64_t bound;
        double value;
    } windows[] = {
        {Format::Binary32, 1 << 24, static_cast<double>(7.0f / 5.0f)},
        {Format::Binary64, kLargestBound, 7.0 / 5.0},
        {Format::Binary64, kLargestBound, 1.0},
        {Format::Binary64, kLargestBound, 3.0},
    };
    for (const auto &w : windows)
        for (const int64_t first : {w.bound - 20000, w.bound / 3}) {
            int64_t searched = 0;
            const MatchCount rows = count_by_rows(w.format, w.value, w.bound, first, first + 20000, searched);
            EXPECT_GT(rows, 0) << name_of(w.format) << " " << w.value << " from " << first;
            EXPECT_EQ(count_in_closed_form(w.format, w.value, w.bound, first, first + 20000), rows)
                << name_of(w.format) << " " << w.value << " from " << first;
        }
    // In lowest terms, by Moebius inversion: against the exhaustive search's fractions with
    // gcd(i, j) = 1 in every format, and against the rows' at binary64's 2^30, the largest bound it
    // takes, where the Mertens function is worked out far above its sieve.
    for (const Format format : kFormats)
        for (const int64_t bound : {int64_t{1}, int64_t{12}, int64_t{16}, int64_t{97}, int64_t{240},
                                    std::min<int64_t>(format_info(format).exact_integers(), 3000)})
            for (const double value : {format_quotient(format, 2, 3), format_quotient(format, 355, 113),
                                       format_quotient(format, 1, 1), format_quotient(format, 7, 1)}) {
            std::string lines = exhaustive(format, value, static_cast<int32_t>(bound), 1, static_cast<int32_t>(bound));
            MatchCount coprime = 0;
            for (size_t at = 0; at < lines.size();) {
                const size_t end = lines.find('\n', at);
                const int64_t i = std::stoll(lines.substr(at)), j = std::stoll(lines.substr(lines.find(' ', at)));
                coprime += std::gcd(i, j) == 1 ? 1 : 0;
                at = end + 1;
            }
            ASSERT_TRUE(counts_in_closed_form(format, bound, true));
            EXPECT_EQ(count_in_closed_form(format, value, bound, 1, bound, true), coprime)
                << name_of(format) << " to " << bound;
        }
    EXPECT_FALSE(counts_in_closed_form(Format::Binary64, kLowestTermsClosedFormBound + 1, true));
    const struct {
        Format format;
        int64_t bound;
        double value;
    } coprime_windows[] = {
        {Format::Binary32, 1 << 24, static_cast<double>(7.0f / 3.0f)},
        {Format::Binary32, 1 << 24, static_cast<double>(1.7f)},
        {Format::Binary64, kLowestTermsClosedFormBound, 7.0 / 5.0},
    };
    for (const auto &w : coprime_windows) {
        MatchCount coprime = 0;
        const int64_t first = w.bound - 30000;
        for (int64_t i = first; i <= w.bound; ++i) {
            const Denominators row = row_denominators(w.format, w.value, w.bound, i);
            for (int64_t j = row.first; j <= row.last; ++j)
                coprime += std::gcd(i, j) == 1 ? 1 : 0;
        }
        EXPECT_EQ(count_in_closed_form(w.format, w.value, w.bound, first, w.bound, true), coprime)
            << name_of(w.format) << " " << w.value;
        EXPECT_TRUE(w.format == Format::Binary64 || coprime > 0);
    }
    // The whole of binary64 at its largest bound, for 1 (a pair i/i for every i) and 1/2 (i/2i).
    EXPECT_EQ(count_text(count_in_closed_form(Format::Binary64, 1.0, kLargestBound, 1, kLargestBound)),
              std::to_string(kLargestBound));
    EXPECT_EQ(count_text(count_in_closed_form(Format::Binary64, 0.5, kLargestBound, 1, kLargestBound)),
              std::to_string(kLargestBound / 2));
}
