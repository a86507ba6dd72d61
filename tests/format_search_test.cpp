// The search in binary16, bfloat16 and binary64: the formats' arithmetic against exact integer
// arithmetic, and every kernel of every format, native and portable, against the exact oracle.
#include <gtest/gtest.h>

// WebAssembly, as the page runs it, has no threads.
#if !defined(__wasi__)
#include <thread>
#define FORMAT_TESTS_HAVE_THREADS 1
#endif

#include <algorithm>
#include <atomic>
#include <bit>
#include <cfenv>
#include <climits>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "kernel_runs.h"
#include "oracle.h"
#include "portable_kernels.h"
#include "quotient_search.h"
#include "search_kernels.h"

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr Format kNewFormats[] = {Format::Binary16, Format::Bfloat16, Format::Binary64};
constexpr Format kEveryFormat[] = {Format::Binary16, Format::Bfloat16, Format::Binary32, Format::Binary64};

// The formats as the exact arithmetic knows them, written here rather than taken from formats.cpp.
const ExactFormat &exact_of(Format format)
{
    switch (format) {
    case Format::Binary16:
        return kExactBinary16;
    case Format::Bfloat16:
        return kExactBfloat16;
    case Format::Binary32:
        return kExactBinary32;
    case Format::Binary64:
        break;
    }
    return kExactBinary64;
}

std::string name_of(Format format)
{
    return format_info(format).name;
}

// The quotient in the format of the integers p and q, in exact arithmetic: a reference with matches.
double quotient_of(Format format, int64_t p, int64_t q)
{
    const ExactFormat &exact = exact_of(format);
    return exact_rounding(exact, static_cast<uint64_t>(exact_integer(exact, static_cast<uint64_t>(p))),
                          static_cast<uint64_t>(exact_integer(exact, static_cast<uint64_t>(q))), 0);
}

// x, a finite nonzero binary64 value, rounded to the format in exact arithmetic: x = M * 2^E.
double exact_rounding_of(Format format, double x)
{
    int exponent = 0;
    const double fraction = std::frexp(std::fabs(x), &exponent); // |x| = fraction * 2^exponent
    const uint64_t significand = static_cast<uint64_t>(std::ldexp(fraction, 53));
    const double rounded = exact_rounding(exact_of(format), significand, 1, exponent - 53);
    return x < 0 ? -rounded : rounded;
}

// A 16-bit pattern's value, decoded here: its sign, biased exponent and fraction.
struct Decoded {
    uint64_t significand; // with the hidden bit where the value is normal
    int exponent;         // value = significand * 2^exponent
};

Decoded decode(const ExactFormat &format, uint64_t bits)
{
    const int fraction_bits = format.precision - 1;
    const uint64_t fraction = bits & ((uint64_t{1} << fraction_bits) - 1);
    const int biased = static_cast<int>((bits & 0x7FFF) >> fraction_bits);
    if (biased == 0)
        return {fraction, format.min_exponent - fraction_bits};
    return {fraction | uint64_t{1} << fraction_bits, biased - 1 + format.min_exponent - fraction_bits};
}

// Every positive finite value of a 16-bit format, from its bit patterns 1 .. the largest finite.
std::vector<Decoded> positive_finite_values(const ExactFormat &format)
{
    const uint64_t infinity_bits = static_cast<uint64_t>((1 << (16 - format.precision)) - 1) << (format.precision - 1);
    std::vector<Decoded> values;
    for (uint64_t bits = 1; bits < infinity_bits; ++bits)
        values.push_back(decode(format, bits));
    return values;
}

double value_of(const Decoded &d)
{
    return std::ldexp(static_cast<double>(d.significand), d.exponent);
}

// Every format's rounding, by hand: ties to even at the integers and below 1, through the
// subnormals to zero, and to infinity where the largest finite value's halfway point is passed.
TEST(Formats, RoundToFormatRoundsAsWorkedOutByHand)
{
    struct Case {
        Format format;
        double x, rounded;
    };
    const Case cases[] = {
        {Format::Binary16, 2049, 2048},                  // a tie, to the even 1024 * 2
        {Format::Binary16, 2051, 2052},                  // a tie, to the even 1026 * 2
        {Format::Binary16, 1 + 0x1p-11, 1},              // a tie below the point
        {Format::Binary16, 1 + 3 * 0x1p-11, 1 + 0x1p-9}, // the other way
        {Format::Binary16, 65504, 65504},                // the largest finite value
        {Format::Binary16, 65519, 65504},                // just below its halfway point
        {Format::Binary16, 65520, kInfinity},            // the halfway point, whose even neighbour is 2^16
        {Format::Binary16, 1e6, kInfinity},
        {Format::Binary16, 0x1p-14, 0x1p-14},            // the smallest normal value
        {Format::Binary16, 0x1p-14 - 0x1p-25, 0x1p-14},  // a tie between the largest subnormal and it
        {Format::Binary16, 0x1p-24, 0x1p-24},            // the smallest subnormal
        {Format::Binary16, 3 * 0x1p-25, 0x1p-23},        // a tie, to the even 2 * 2^-24
        {Format::Binary16, 0x1p-25, 0},                  // a tie, to zero
        {Format::Binary16, 0x1p-25 + 0x1p-40, 0x1p-24},  // past it
        {Format::Binary16, -2049, -2048},
        {Format::Bfloat16, 257, 256},
        {Format::Bfloat16, 259, 260},
        {Format::Bfloat16, 0x1p24 + 0x1p16, 0x1p24},     // a tie at 2^24, whose spacing is 2^17
        {Format::Bfloat16, 0x1p128 - 0x1p120, 0x1p128 - 0x1p120}, // the largest finite value
        {Format::Bfloat16, 0x1p128 - 0x1p119, kInfinity},         // its halfway point
        {Format::Bfloat16, 0x1p128 - 0x1p119 - 0x1p100, 0x1p128 - 0x1p120},
        {Format::Bfloat16, 0x1p-133, 0x1p-133},          // the smallest subnormal
        {Format::Bfloat16, 0x1p-134, 0},
        {Format::Bfloat16, 3 * 0x1p-134, 0x1p-132},
        {Format::Binary32, 16777217, 16777216},
        {Format::Binary32, 0x1p-150, 0},
        {Format::Binary32, 0x1p128, kInfinity},
        {Format::Binary64, 1.0 / 3.0, 1.0 / 3.0},
        {Format::Binary64, 0x1p-1074, 0x1p-1074},
    };
    for (const Case &c : cases)
        EXPECT_EQ(round_to_format(c.format, c.x), c.rounded) << name_of(c.format) << " " << c.x;
}

// Random binary64 values of every magnitude that matters for each format, and ties and their
// neighbours, against exact rounding in integers; binary32's against the hardware's conversion too.
TEST(Formats, RoundToFormatIsExactRounding)
{
    std::mt19937_64 random(1995);
    for (const Format format : kEveryFormat) {
        const ExactFormat &exact = exact_of(format);
        std::uniform_int_distribution<int> exponents(exact.min_exponent - exact.precision - 3,
                                                     std::min(exact.max_exponent + 2, 1023));
        for (int n = 0; n < 200000; ++n) {
            uint64_t significand = random() >> 11 | uint64_t{1} << 52;
            // A tie at the format's precision, and one unit of binary64 either side of it.
            const int dropped = 53 - exact.precision;
            if (n % 4 != 0 && dropped > 0)
                significand = (significand & ~((uint64_t{1} << dropped) - 1)) | uint64_t{1} << (dropped - 1);
            if (n % 4 == 2)
                ++significand;
            if (n % 4 == 3)
                --significand;
            const double x = std::ldexp(static_cast<double>(significand), exponents(random) - 52);
            ASSERT_EQ(round_to_format(format, x), exact_rounding_of(format, x)) << name_of(format) << " " << x;
            ASSERT_EQ(round_to_format(format, -x), -exact_rounding_of(format, x)) << name_of(format) << " " << -x;
            if (format == Format::Binary32) {
                ASSERT_EQ(round_to_format(format, x), static_cast<double>(static_cast<float>(x))) << x;
            }
        }
    }
}

// Every 16-bit pattern: its value as decoded here (for bfloat16 also the binary32 value of the
// same upper bits), and back to the same bits; binary32's and binary64's on random patterns.
TEST(Formats, BitsAndValuesRoundTrip)
{
    for (const Format format : {Format::Binary16, Format::Bfloat16}) {
        const ExactFormat &exact = exact_of(format);
        for (uint64_t bits = 0; bits <= 0xFFFF; ++bits) {
            const double value = format_from_bits(format, bits);
            const int biased = static_cast<int>((bits & 0x7FFF) >> (exact.precision - 1));
            const bool all_ones = biased == (1 << (16 - exact.precision)) - 1;
            const bool fraction = (bits & ((uint64_t{1} << (exact.precision - 1)) - 1)) != 0;
            if (format == Format::Bfloat16) {
                const float same = std::bit_cast<float>(static_cast<uint32_t>(bits << 16));
                ASSERT_TRUE(value == static_cast<double>(same) || (std::isnan(value) && std::isnan(same))) << bits;
            }
            if (all_ones && fraction) {
                ASSERT_TRUE(std::isnan(value)) << name_of(format) << " " << bits;
                continue;
            }
            const double magnitude = all_ones ? kInfinity : value_of(decode(exact, bits));
            ASSERT_EQ(value, bits >> 15 != 0 ? -magnitude : magnitude) << name_of(format) << " " << bits;
            ASSERT_EQ(std::signbit(value), bits >> 15 != 0) << name_of(format) << " " << bits;
            ASSERT_EQ(format_bits(format, value), bits) << name_of(format) << " " << value;
        }
    }
    EXPECT_EQ(format_bits(Format::Binary16, 1.0), 0x3C00u);
    EXPECT_EQ(format_bits(Format::Binary16, 65504), 0x7BFFu);
    EXPECT_EQ(format_bits(Format::Binary16, 0x1p-24), 0x0001u);
    EXPECT_EQ(format_bits(Format::Bfloat16, 1.0), 0x3F80u);
    std::mt19937_64 random(754);
    for (int n = 0; n < 100000; ++n) {
        const uint64_t bits64 = random(), bits32 = bits64 >> 32;
        const double binary64 = std::bit_cast<double>(bits64);
        const float binary32 = std::bit_cast<float>(static_cast<uint32_t>(bits32));
        if (!std::isnan(binary64)) {
            ASSERT_EQ(format_bits(Format::Binary64, binary64), bits64);
            ASSERT_EQ(std::bit_cast<uint64_t>(format_from_bits(Format::Binary64, bits64)), bits64);
        }
        if (!std::isnan(binary32)) {
            ASSERT_EQ(format_bits(Format::Binary32, binary32), bits32);
            ASSERT_EQ(format_from_bits(Format::Binary32, bits32), static_cast<double>(binary32));
        }
    }
}

// The integers the search meets: every one up to 2^24 and, beyond, the powers of two, the halfway
// points of the formats' spacing and random ones up to 2^31, converted once, as exact rounding
// converts them (binary16's infinite past 65519); the kernels' own conversion too.
TEST(Formats, IntegersAreRoundedOnce)
{
    std::vector<int64_t> beyond;
    for (int t = 24; t <= 31; ++t)
        for (int64_t d = -3; d <= 3; ++d)
            for (const int p : {8, 11}) {
                beyond.push_back((int64_t{1} << t) + d);
                beyond.push_back((int64_t{1} << t) + (int64_t{1} << (t - p)) + d);
                beyond.push_back((int64_t{1} << t) + 3 * (int64_t{1} << (t - p)) + d);
            }
    std::mt19937 random(31);
    for (int n = 0; n < 200000; ++n)
        beyond.push_back(std::uniform_int_distribution<int64_t>(1, INT32_MAX)(random));
    std::vector<int64_t> integers;
    for (int64_t n = 1; n <= int64_t{1} << 24; ++n)
        integers.push_back(n);
    for (const int64_t n : beyond)
        if (n >= 1 && n <= INT32_MAX)
            integers.push_back(n);
    for (const int64_t n : integers) {
        const uint64_t u = static_cast<uint64_t>(n);
        const double binary16 = exact_integer(kExactBinary16, u), bfloat16 = exact_integer(kExactBfloat16, u);
        ASSERT_EQ(integer_in_format(Format::Binary16, n), binary16) << n;
        ASSERT_EQ(static_cast<double>(narrow_integer<Format::Binary16>(n)), binary16) << n;
        ASSERT_EQ(integer_in_format(Format::Bfloat16, n), bfloat16) << n;
        ASSERT_EQ(static_cast<double>(narrow_integer<Format::Bfloat16>(n)), bfloat16) << n;
        ASSERT_EQ(integer_in_format(Format::Binary32, n), static_cast<double>(static_cast<float>(n))) << n;
        ASSERT_EQ(integer_in_format(Format::Binary64, n), static_cast<double>(n)) << n;
    }
    EXPECT_EQ(integer_in_format(Format::Binary16, 65519), 65504);
    EXPECT_EQ(integer_in_format(Format::Binary16, 65520), kInfinity);
}

// For every positive finite 16-bit value, the binary32 values narrow_interval gives round to it,
// by exact rounding, and the binary32 values just outside do not.
TEST(Formats, NarrowIntervalIsExactlyTheBinary32ValuesThatRoundToTheValue)
{
    for (const Format format : {Format::Binary16, Format::Bfloat16}) {
        const ExactFormat &exact = exact_of(format);
        for (const Decoded &d : positive_finite_values(exact)) {
            const double value = value_of(d);
            const NarrowInterval interval = narrow_interval(format, value);
            const float below = std::nextafter(interval.lowest, 0.0f);
            const float above = std::nextafter(interval.highest, std::numeric_limits<float>::infinity());
            ASSERT_LE(interval.lowest, interval.highest) << name_of(format) << " " << value;
            ASSERT_EQ(exact_rounding_of(format, interval.lowest), value) << name_of(format) << " " << value;
            ASSERT_EQ(exact_rounding_of(format, interval.highest), value) << name_of(format) << " " << value;
            if (below != 0) {
                ASSERT_NE(exact_rounding_of(format, below), value) << name_of(format) << " " << value;
            }
            ASSERT_NE(std::isinf(above) ? kInfinity : exact_rounding_of(format, above), value)
                << name_of(format) << " " << value;
        }
    }
}

// The quotient of integers in each format, format_quotient, against exact arithmetic: every pair up
// to 300, and random pairs up to 2^31 (binary16's past 65519 are infinite, and so is a quotient
// with such a numerator, and one with such a denominator is 0).
TEST(Formats, QuotientsOfIntegersAreRoundedOnce)
{
    std::vector<std::pair<int64_t, int64_t>> pairs;
    for (int64_t n = 1; n <= 300; ++n)
        for (int64_t d = 1; d <= 300; ++d)
            pairs.emplace_back(n, d);
    std::mt19937 random(2);
    std::uniform_int_distribution<int64_t> any(1, INT32_MAX), small(1, 70000);
    for (int n = 0; n < 100000; ++n)
        pairs.emplace_back(n % 2 == 0 ? any(random) : small(random), n % 3 == 0 ? any(random) : small(random));
    for (const Format format : kEveryFormat) {
        for (const auto &[n, d] : pairs) {
            const double dividend = exact_integer(exact_of(format), static_cast<uint64_t>(n)),
                         divisor = exact_integer(exact_of(format), static_cast<uint64_t>(d));
            const double expected = std::isinf(dividend) ? (std::isinf(divisor) ? NAN : kInfinity)
                                    : std::isinf(divisor) ? 0.0
                                                          : quotient_of(format, n, d);
            const double quotient = format_quotient(format, n, d);
            ASSERT_TRUE(quotient == expected || (std::isnan(quotient) && std::isnan(expected)))
                << name_of(format) << " " << n << " / " << d << ": " << quotient << ", not " << expected;
        }
    }
}

#if defined(FORMAT_TESTS_HAVE_THREADS)
// format_quotient's claim, that a 16-bit quotient taken from binary32's quotient of the two values
// and rounded again is the quotient rounded once, over every pair of positive finite values of the
// format, subnormal ones, ties, underflow to zero and overflow to infinity included: against exact
// rounding of the rational quotient, on a few threads.
void expect_rounding_twice_is_rounding_once(Format format)
{
    const ExactFormat &exact = exact_of(format);
    const std::vector<Decoded> values = positive_finite_values(exact);
    std::vector<float> floats;
    for (const Decoded &d : values)
        floats.push_back(static_cast<float>(value_of(d)));
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    std::vector<int64_t> failures(threads, 0), first_failure(threads, -1);
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            for (size_t a = t; a < values.size(); a += threads) {
                for (size_t b = 0; b < values.size(); ++b) {
                    const double once = exact_rounding(exact, values[a].significand, values[b].significand,
                                                       values[a].exponent - values[b].exponent);
                    if (round_to_format(format, floats[a] / floats[b]) == once)
                        continue;
                    if (failures[t]++ == 0)
                        first_failure[t] = static_cast<int64_t>(a * values.size() + b);
                }
            }
        });
    }
    for (std::thread &worker : workers)
        worker.join();
    for (unsigned t = 0; t < threads; ++t) {
        if (failures[t] == 0)
            continue;
        const size_t a = static_cast<size_t>(first_failure[t]) / values.size(),
                     b = static_cast<size_t>(first_failure[t]) % values.size();
        ADD_FAILURE() << name_of(format) << ": " << failures[t] << " pairs rounded twice differ, the first "
                      << floats[a] << " / " << floats[b] << ": " << round_to_format(format, floats[a] / floats[b])
                      << ", once " << exact_rounding(exact, values[a].significand, values[b].significand,
                                                     values[a].exponent - values[b].exponent);
    }
}

TEST(WholeDomain, Binary16QuotientRoundedTwiceIsRoundedOnce)
{
    expect_rounding_twice_is_rounding_once(Format::Binary16);
}

TEST(WholeDomain, Bfloat16QuotientRoundedTwiceIsRoundedOnce)
{
    expect_rounding_twice_is_rounding_once(Format::Bfloat16);
}
#endif

// A kernel of a format: the format's native kernels this CPU runs, then the portable ones.
struct FormatKernel {
    Format format;
    const SearchKernel *kernel;
};

std::vector<FormatKernel> format_kernels(bool portable)
{
    std::vector<FormatKernel> kernels;
    for (const Format format : kNewFormats) {
        if (!portable) {
            for (const SearchKernel &kernel : search_kernels(format))
                if (kernel.cpu_supports())
                    kernels.push_back({format, &kernel});
        } else {
            for (const SearchKernel &kernel : portable_kernels(format))
                kernels.push_back({format, &kernel});
        }
    }
    return kernels;
}

// A kernel by its format and name in a test's messages.
void PrintTo(const FormatKernel &k, std::ostream *out)
{
    *out << name_of(k.format) << " " << k.kernel->name;
}

std::string format_kernel_name(const testing::TestParamInfo<FormatKernel> &info)
{
    std::string name = name_of(info.param.format) + "_" + info.param.kernel->name;
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

std::vector<Match> run_kernel(const FormatKernel &k, double reference, int32_t bound, int32_t first, int32_t last,
                              ScreenCounts *counts = nullptr)
{
    std::vector<Match> matches;
    SearchControl control;
    EXPECT_EQ(k.kernel->search(reference, bound, first, last, collect, &matches, &control), last)
        << k.kernel->name << ": not searched to the end";
    if (counts != nullptr)
        *counts = control.counts;
    return matches;
}

struct Case {
    double reference;
    int32_t bound, first, last;
};

// References and bounds for each format: bounds below, at and between the vector widths (4 to 32),
// tile heights and blocks; fractions P / Q; conversions that tie (binary16 from 2049, bfloat16
// from 257); the largest values; subnormal quotients and subnormal references; and for binary64
// the screen's extreme shifts and both tolerances.
std::vector<Case> cases_of(Format format)
{
    const auto q = [format](int64_t p, int64_t r) { return quotient_of(format, p, r); };
    std::vector<Case> cases = {
        {1.0, 1, 1, 1},        {1.0, 3, 1, 3},          {q(2, 3), 17, 1, 17},    {q(5, 3), 33, 1, 33},
        {1.0, 3000, 1, 3000},  {q(5, 3), 2500, 1, 2500}, {q(1, 7), 2100, 1, 2100}, {q(97, 1), 97, 1, 97},
        {q(1, 103), 103, 1, 103},
    };
    switch (format) {
    case Format::Binary16:
        cases.insert(cases.end(), {
            {q(14277, 59938), 5000, 1, 5000},           // both integers rounded
            {65504, 65519, 65400, 65519},           // i from 65488 round to the largest finite value
            {65472, 65519, 65400, 65519},
            {1.0, 65519, 1, 8},                     // the kernels' largest bound
            {1.0, 65519, 65510, 65519},
            {q(3, 2), 65519, 32760, 32780},
            {q(1, 20000), 65519, 1, 4},             // subnormal quotients, 2^-14 and below
            {0x1p-16, 65519, 1, 4},
            {0x1p-24, 1000, 1, 1000},               // subnormal references below every quotient
            {0x1p-17, 65519, 1, 3},
            {1023 * 0x1p-24, 2000, 1, 2000},
            {65504, 65520, 65500, 65520},           // past the kernels' bound: infinite integers
            {1.0, 70000, 65515, 65525},
            {0x1p-16, 65520, 1, 2},                 // 65520 is infinite, not 2^16, as a denominator
        });
        break;
    case Format::Bfloat16:
        cases.insert(cases.end(), {
            {q(14277, 99938), 100000, 14000, 14100},
            {1.0, 1 << 24, 1, 3},                    // the kernels' largest bound
            {1.0, 1 << 24, (1 << 24) - 2, 1 << 24},
            {q(5, 3), 1 << 24, (1 << 24) - 1, 1 << 24},
            {0x1p24, 1 << 24, (1 << 24) - 4, 1 << 24},
            {1.0, (1 << 24) + 1, (1 << 24) - 1, (1 << 24) + 1}, // where the scalar loops take over
            {3.0, (1 << 24) + 1, 1 << 24, (1 << 24) + 1},
            {0x1p-133, 1000, 1, 1000},               // subnormal references
            {127 * 0x1p-133, 1000, 1, 1000},
            {0x1p128 - 0x1p120, 1000, 1, 1000},      // the largest finite value
        });
        break;
    case Format::Binary64:
        cases.insert(cases.end(), {
            {q(14277, 99938), 100000, 14000, 14300},
            {q((1 << 25) + 7, 1), (1 << 26) + 5, (1 << 25) + 5, (1 << 25) + 9}, // s = 0, w = 0
            {q((1 << 26) + 3, 1), (1 << 26) + 5, (1 << 26) + 1, (1 << 26) + 5}, // s = -1, w = 1
            {q((1 << 27) + 3, 3), (1 << 27) + 5, (1 << 27) + 1, (1 << 27) + 4}, // s = -1, w = 1
            // x_j shifted by k + s from 64 to 84 bits, past 64 bits but not past x_j: q from 2^-33
            // to 2^-12, with matches.
            {q(1, 5000), 10000, 1, 3},
            {q(3, 3000000), 3000005, 1, 4},
            {0x1p80, 5000, 1, 5000},                                           // s = -41
            {1e300, 1000, 1, 1000},                                            // s far below -63
            {std::numeric_limits<double>::max(), 100, 1, 100},
            {std::numeric_limits<double>::min(), 1000, 1, 1000},               // s = 1012
            {std::numeric_limits<double>::denorm_min(), 1000, 1, 1000},        // s = 1064
            {0x1p-1060, 3, 1, 3},
            {std::nextafter(std::numeric_limits<double>::min(), 0.0), 16385, 1, 16385},
        });
        break;
    case Format::Binary32:
        break;
    }
    return cases;
}

class NativeFormatKernel : public testing::TestWithParam<FormatKernel> {};
class PortableFormatKernel : public testing::TestWithParam<FormatKernel> {};

void expect_equal_to_the_exact_oracle(const FormatKernel &k)
{
    for (const Case &c : cases_of(k.format)) {
        const std::vector<Match> expected =
            exact_format_matches(exact_of(k.format), c.reference, c.bound, c.first, c.last);
        EXPECT_EQ(run_kernel(k, c.reference, c.bound, c.first, c.last), expected)
            << name_of(k.format) << " " << k.kernel->name << " on " << c.reference << " up to " << c.bound
            << ", numerators " << c.first << " .. " << c.last;
    }
}

TEST_P(NativeFormatKernel, EqualsTheExactOracle)
{
    expect_equal_to_the_exact_oracle(GetParam());
}

TEST_P(PortableFormatKernel, EqualsTheExactOracle)
{
    expect_equal_to_the_exact_oracle(GetParam());
}

// binary64's kernels at the largest bound, INT32_MAX, on its last numerators, where the 64-bit
// counters must end the loops and the 128-bit products are largest: 1 matches every numerator at
// its own denominator, the last pair of all among them, and (2^31 - 1) / (2^31 - 2) the last
// numerator only. A screen passes 2^31 rows for each block, some seconds; the scalar loops divide
// 2^31 pairs a numerator, and search the last one only. The binary16 and bfloat16 kernels' largest
// bounds, 65519 and 2^24, are in the table above.
TEST(FormatKernel, Binary64SearchesToTheLargestBound)
{
    for (const FormatKernel &k : format_kernels(false)) {
        if (k.format != Format::Binary64)
            continue;
        const int32_t first = k.kernel->screens ? INT32_MAX - 7 : INT32_MAX;
        for (const double reference : {1.0, quotient_of(Format::Binary64, INT32_MAX, INT32_MAX - 1)}) {
            if (!k.kernel->screens && reference != 1.0)
                continue;
            const std::vector<Match> expected =
                exact_format_matches(kExactBinary64, reference, INT32_MAX, first, INT32_MAX);
            EXPECT_FALSE(expected.empty());
            EXPECT_EQ(run_kernel(k, reference, INT32_MAX, first, INT32_MAX), expected)
                << k.kernel->name << " on " << reference;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(FormatKernel, NativeFormatKernel, testing::ValuesIn(format_kernels(false)),
                         format_kernel_name);
INSTANTIATE_TEST_SUITE_P(FormatKernel, PortableFormatKernel, testing::ValuesIn(format_kernels(true)),
                         format_kernel_name);

// The kernels of each format are the format's, and the one chosen for a bound is the fastest this
// CPU runs that covers it, from what the CPU itself says: the 16-bit formats' divisions up to
// 65519 (binary16) and 2^24 (bfloat16), binary64's screen at every bound, the scalar loops beyond.
TEST(FormatSearch, ChoosesTheFastestKernelThisCpuRunsForTheFormatAndBound)
{
    std::string cpu = "";
#if defined(__x86_64__)
    __builtin_cpu_init();
    cpu = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") ? "avx512"
          : __builtin_cpu_supports("avx2")                                          ? "avx2"
                                                                                    : "sse2";
#elif defined(__aarch64__)
    cpu = "neon";
#elif defined(__wasm_simd128__)
    cpu = "wasm";
#endif
    for (const Format format : kEveryFormat) {
        for (const SearchKernel &kernel : search_kernels(format))
            EXPECT_EQ(kernel.format, format) << name_of(format) << " " << kernel.name;
        const SearchKernel *scalar = find_search_kernel("scalar", format);
        ASSERT_NE(scalar, nullptr) << name_of(format);
        EXPECT_EQ(scalar->format, format);
        EXPECT_EQ(scalar->max_bound, INT32_MAX);
        for (const int32_t bound : {1, 65519, 65520, kScreenMaxBound, kScreenMaxBound + 1, INT32_MAX}) {
            const int32_t vector_bound = format == Format::Binary16   ? 65519
                                         : format == Format::Binary64 ? INT32_MAX
                                                                      : kScreenMaxBound;
            const char *kind = format == Format::Binary16 || format == Format::Bfloat16 ? "-divide" : "-screen";
            const std::string expected = cpu.empty() || bound > vector_bound ? "scalar" : cpu + kind;
            EXPECT_EQ(select_search_kernel(bound, format).name, expected) << name_of(format) << " up to " << bound;
        }
    }
}

// Through the entry point, each format's answer is the exact one whatever the caller's rounding
// mode, and the caller has its mode back; a value that is not positive and finite matches nothing.
TEST(FormatSearch, AnswersAsExactArithmeticDoesWhateverTheCallersMode)
{
#if defined(FE_UPWARD)
    const int modes[] = {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO};
#else
    const int modes[] = {FE_TONEAREST};
#endif
    for (const Format format : kEveryFormat) {
        const double reference = quotient_of(format, 1, 7);
        const std::vector<Match> expected = exact_format_matches(exact_of(format), reference, 2000, 1, 2000);
        ASSERT_FALSE(expected.empty());
        for (const int mode : modes) {
            ASSERT_EQ(std::fesetround(mode), 0);
            std::vector<Match> matches;
            const int32_t last = quotient_search_format(format, reference, 2000, -3, 5000, collect, &matches);
            const int mode_after = std::fegetround();
            std::fesetround(FE_TONEAREST);
            EXPECT_EQ(last, 2000);
            EXPECT_EQ(matches, expected) << name_of(format) << ", rounding mode " << mode;
            EXPECT_EQ(mode_after, mode);
        }
        for (const double nothing : {0.0, -1.0, kInfinity, -kInfinity, static_cast<double>(NAN)}) {
            std::vector<Match> matches;
            for (const SearchKernel &kernel : search_kernels(format))
                if (kernel.cpu_supports())
                    quotient_search_format(format, nothing, 64, 1, 64, collect, &matches, &kernel);
            EXPECT_TRUE(matches.empty()) << name_of(format) << " " << nothing;
        }
    }
}

// Each format's kernels, native and portable, and the format of each.
std::vector<FormatKernel> every_format_kernel()
{
    std::vector<FormatKernel> kernels = format_kernels(false);
    const std::vector<FormatKernel> portable = format_kernels(true);
    kernels.insert(kernels.end(), portable.begin(), portable.end());
    return kernels;
}

// A search asked to stop reports the matches of the numerators it searched to the end, all of them
// and no others, and says which those are, by every kernel of every format: asked before it
// starts, nothing; asked from the callback at the first match, a prefix of the answer, from which
// the search resumes to the whole answer. pairs_searched ends at every pair of the range.
TEST(FormatSearch, StopsWhenAskedAndSaysWhereToResume)
{
    constexpr int32_t kBound = 3000;
    for (const FormatKernel &k : every_format_kernel()) {
        const std::vector<Match> all = exact_format_matches(exact_of(k.format), 1.0, kBound, 1, kBound);
        std::atomic<bool> stop{true};
        std::vector<Match> matches;
        EXPECT_EQ(quotient_search_format(k.format, 1.0, kBound, 7, kBound, collect, &matches, k.kernel, &stop), 6)
            << name_of(k.format) << " " << k.kernel->name;
        EXPECT_TRUE(matches.empty()) << name_of(k.format) << " " << k.kernel->name;

        struct StopAtFirst {
            std::vector<Match> matches;
            std::atomic<bool> stop{false};
        } work;
        const auto stop_at_first = [](void *context, int32_t numerator, int32_t denominator) {
            static_cast<StopAtFirst *>(context)->matches.emplace_back(numerator, denominator);
            static_cast<StopAtFirst *>(context)->stop = true;
        };
        const int32_t last =
            quotient_search_format(k.format, 1.0, kBound, 1, kBound, stop_at_first, &work, k.kernel, &work.stop);
        EXPECT_GE(last, 1) << name_of(k.format) << " " << k.kernel->name;
        EXPECT_LT(last, kBound) << name_of(k.format) << " " << k.kernel->name;
        std::vector<Match> prefix;
        for (const Match &match : all)
            if (match.first <= last)
                prefix.push_back(match);
        EXPECT_EQ(work.matches, prefix) << name_of(k.format) << " " << k.kernel->name;
        std::vector<Match> rest;
        std::atomic<int64_t> pairs{0};
        EXPECT_EQ(quotient_search_format(k.format, 1.0, kBound, last + 1, kBound, collect, &rest, k.kernel,
                                         nullptr, &pairs),
                  kBound);
        EXPECT_EQ(pairs.load(), int64_t{kBound - last} * kBound) << name_of(k.format) << " " << k.kernel->name;
        work.matches.insert(work.matches.end(), rest.begin(), rest.end());
        EXPECT_EQ(work.matches, all) << name_of(k.format) << " " << k.kernel->name;
    }
}

// Asked to stop before it starts at its largest bound, a kernel reports nothing and does little:
// a screen at most one tile of rows (the widest keeps 14, and divides the pairs of it that pass),
// a division of every pair no row.
TEST(FormatSearch, KernelAskedToStopAtItsLargestBoundDoesAtMostOneTile)
{
    for (const FormatKernel &k : every_format_kernel()) {
        if (!k.kernel->screens)
            continue;
        std::atomic<bool> stop{true};
        SearchControl control;
        control.stop = &stop;
        std::vector<Match> matches;
        const int32_t bound = k.kernel->max_bound;
        EXPECT_EQ(k.kernel->search(1.0, bound, 5, std::min(bound, 40000), collect, &matches, &control), 4)
            << name_of(k.format) << " " << k.kernel->name;
        EXPECT_LE(control.counts.rows, 14) << name_of(k.format) << " " << k.kernel->name;
        if (k.format != Format::Binary64) {
            EXPECT_EQ(control.counts.pairs_divided, 0) << name_of(k.format) << " " << k.kernel->name;
        }
        EXPECT_TRUE(matches.empty()) << name_of(k.format) << " " << k.kernel->name;
    }
}

#if defined(FORMAT_TESTS_HAVE_THREADS)
// Each format's scalar loops read the flag within a row: at the largest bound a row of 2^31 pairs
// is cut short soon after the stop, and reports nothing of itself.
TEST(FormatSearch, ScalarLoopsStopWithinARowAndReportNothingOfIt)
{
    for (const Format format : kNewFormats) {
        const SearchKernel *scalar = find_search_kernel("scalar", format);
        ASSERT_NE(scalar, nullptr);
        std::atomic<bool> stop{false};
        std::atomic<int64_t> pairs{0};
        SearchControl control;
        control.stop = &stop;
        control.pairs_searched = &pairs;
        std::thread watcher([&] {
            while (pairs.load() == 0)
                std::this_thread::yield();
            stop = true;
        });
        std::vector<Match> matches;
        EXPECT_EQ(scalar->search(1.0, INT32_MAX, 1, 1, collect, &matches, &control), 0) << name_of(format);
        watcher.join();
        EXPECT_TRUE(matches.empty()) << name_of(format);
        EXPECT_LT(control.counts.pairs_divided, int64_t{INT32_MAX} / 4) << name_of(format);
        EXPECT_EQ(control.counts.pairs_divided, pairs.load()) << name_of(format);
    }
}
#endif

// The binary64 screen holds to how much it lets through, as binary32's does: over whole domains a
// kernel divides each match when found and again with the pair after it, and besides those only
// near misses, (w + 1) in 2^22 pairs at most; a subnormal reference lets no pair through, and
// every layout, blocks of 1024 to 16384 numerators, scans few rows again.
std::vector<const SearchKernel *> binary64_screens()
{
    std::vector<const SearchKernel *> kernels;
    for (const FormatKernel &k : every_format_kernel())
        if (k.format == Format::Binary64 && k.kernel->screens)
            kernels.push_back(k.kernel);
    return kernels;
}

TEST(Binary64Screen, DividesOnlyTheMatchesAndNearMisses)
{
    const auto q = [](int64_t p, int64_t r) { return quotient_of(Format::Binary64, p, r); };
    const Case cases[] = {{q(14277, 99938), 20000, 1, 20000}, {q(1, 7), 20000, 1, 20000},
                          {q(3, 10), 20000, 1, 20000},        {1.0, 20000, 1, 20000},
                          {q(19999, 3), 20000, 1, 20000},     {q((1 << 26) + 3, 1), (1 << 26) + 5, 1 << 26, (1 << 26) + 5}};
    for (const Case &c : cases) {
        ScreenParameters<double> parameters{};
        ASSERT_TRUE(screen_parameters(c.reference, c.bound, parameters));
        const std::vector<Match> expected = exact_format_matches(kExactBinary64, c.reference, c.bound, c.first, c.last);
        const int64_t pairs = int64_t{c.bound} * (c.last - c.first + 1);
        const int64_t most_divided =
            (parameters.tolerance + 1) * pairs / (1 << 22) + 3 * static_cast<int64_t>(expected.size()) + 64;
        for (const SearchKernel *kernel : binary64_screens()) {
            ScreenCounts counts;
            EXPECT_EQ(run_kernel({Format::Binary64, kernel}, c.reference, c.bound, c.first, c.last, &counts), expected)
                << kernel->name << " on " << c.reference;
            EXPECT_LE(counts.pairs_divided, most_divided) << kernel->name << " on " << c.reference;
        }
    }
}

TEST(Binary64Screen, SubnormalReferencesLetNoPairThrough)
{
    for (const double reference : {std::numeric_limits<double>::denorm_min(), 0x1p-1060,
                                   std::nextafter(std::numeric_limits<double>::min(), 0.0)}) {
        for (const Case &c : {Case{reference, 1000, 1, 1000}, Case{reference, 16385, 1, 16385}}) {
            for (const SearchKernel *kernel : binary64_screens()) {
                ScreenCounts counts;
                EXPECT_TRUE(run_kernel({Format::Binary64, kernel}, c.reference, c.bound, c.first, c.last, &counts).empty());
                const int64_t blocks = (c.last - c.first) / kMaxBlockNumerators + 1;
                EXPECT_EQ(counts.rows, blocks * c.bound) << kernel->name << " on " << reference;
                EXPECT_EQ(counts.rows_scanned_again, 0) << kernel->name << " on " << reference;
                EXPECT_EQ(counts.pairs_divided, 0) << kernel->name << " on " << reference;
            }
        }
    }
}

// Every layout, each chosen by its reference and bound: integers P, every row of which has a c_j
// (P * j is exact), whose rows pass less often the larger P is, so that each block size from 1024
// to 16384 is chosen; a reference with s < 0, which needs a bound above 2^26, on a few numerators;
// and 1/3, whose rows reach no numerator past 10000, where blocks take the largest size. Each
// searches one block and 40 numerators more, or from 9000 on for 1/3, against the exact oracle,
// and scans few rows again.
TEST(Binary64Screen, EveryLayoutEqualsTheOracleAndScansFewRowsAgain)
{
    struct Layout {
        double reference;
        int32_t bound, block_numerators, first, last;
    };
    const Layout layouts[] = {
        {1, 20000, 1024, 1, 1064},
        {11, 20000, 2048, 1, 2088},
        {21, 20000, 4096, 1, 4136},
        {41, 20000, 8192, 1, 8232},
        {82, 20000, 16384, 1, 16424},
        {static_cast<double>((1 << 26) + 3), (1 << 26) + 5, 16384, (1 << 26) - 3, (1 << 26) + 5},
        {1.0 / 3.0, 30000, 1024, 9000, 30000},
    };
    for (const Layout &l : layouts) {
        ScreenParameters<double> parameters{};
        ASSERT_TRUE(screen_parameters(l.reference, l.bound, parameters));
        EXPECT_EQ(parameters.block_numerators, l.block_numerators) << l.reference;
        const std::vector<Match> expected = exact_format_matches(kExactBinary64, l.reference, l.bound, l.first, l.last);
        EXPECT_FALSE(expected.empty()) << l.reference;
        for (const SearchKernel *kernel : binary64_screens()) {
            ScreenCounts counts;
            EXPECT_EQ(run_kernel({Format::Binary64, kernel}, l.reference, l.bound, l.first, l.last, &counts), expected)
                << kernel->name << " on " << l.reference;
            EXPECT_LE(counts.rows_scanned_again, counts.rows / 100 + static_cast<int64_t>(expected.size()))
                << kernel->name << " on " << l.reference << ": " << counts.rows_scanned_again << " of "
                << counts.rows << " rows scanned again";
        }
    }
    ScreenParameters<double> third{};
    ASSERT_TRUE(screen_parameters(1.0 / 3.0, 30000, third));
    EXPECT_EQ(third.last_reachable_numerator, 10000);
    EXPECT_EQ(block_numerators_from(third, 10001), kMaxBlockNumerators);
}

} // namespace
