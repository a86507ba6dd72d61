// The screen: its claim over whole domains, its parameters and residues, the lemma behind keeping
// one match a numerator, and every kernel where the screen's parameters are extreme.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "kernel_runs.h"
#include "oracle.h"
#include "quotient_search.h"
#include "search_kernels.h"

namespace {

struct Fraction {
    int32_t numerator, denominator, bound;
};

uint32_t quotient_bits(int64_t numerator, int64_t denominator)
{
    return rounded_quotient_bits(static_cast<uint64_t>(numerator), static_cast<uint64_t>(denominator));
}

// Whether each kernel reports exactly the oracle's matches for each reference over its whole
// domain. Division decides what a screening kernel reports, so a pair the screen missed is a pair
// missing from the kernel's answer. And whether it still screens: a pair passes by aliasing about
// (w + 1) times in 2^16, so a kernel may divide twice that, and each match once when it is found
// and again, with the pair after it, when it is reported,
// but a screen that lets every pair through, and so divides them all, gives the same answer.
void expect_no_miss(const std::vector<const SearchKernel *> &kernels, const std::vector<Fraction> &references)
{
    for (const Fraction &f : references) {
        const uint32_t bits = quotient_bits(f.numerator, f.denominator);
        const std::vector<Match> expected = oracle_matches(f.numerator, f.denominator, f.bound);
        ScreenParameters parameters{};
        ASSERT_TRUE(screen_parameters(std::bit_cast<float>(bits), f.bound, parameters));
        const int64_t pairs = int64_t{f.bound} * f.bound;
        const int64_t most_divided =
            2 * (parameters.tolerance + 1) * pairs / 65536 + 3 * static_cast<int64_t>(expected.size()) + 64;
        for (const SearchKernel *kernel : kernels) {
            ScreenCounts counts;
            EXPECT_EQ(run(*kernel, bits, f.bound, 1, f.bound, &counts), expected)
                << kernel->name << " on " << f.numerator << "/" << f.denominator << " up to " << f.bound;
            EXPECT_LE(counts.pairs_divided, most_divided)
                << kernel->name << " on " << f.numerator << "/" << f.denominator << " up to " << f.bound;
        }
    }
}

// Each screening kernel on its own, so that the slower tests run side by side: the kernels this
// CPU runs, then the portable ones.
class ScreeningKernel : public testing::TestWithParam<const SearchKernel *> {};

std::string kernel_name(const testing::TestParamInfo<const SearchKernel *> &info)
{
    std::string name = info.param->name;
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

class NativeScreeningKernel : public ScreeningKernel {};
class PortableGeometry : public ScreeningKernel {};

std::vector<const SearchKernel *> portable_geometries()
{
    std::vector<const SearchKernel *> kernels;
    for (const SearchKernel &kernel : portable_kernels())
        kernels.push_back(&kernel);
    return kernels;
}

std::vector<const SearchKernel *> native_screening_kernels()
{
    std::vector<const SearchKernel *> kernels;
    for (const SearchKernel *kernel : screening_kernels())
        if (!is_portable(*kernel))
            kernels.push_back(kernel);
    return kernels;
}

// The screen's claim, checked where the program uses it: over the whole 100000 x 100000 domain it
// lets through every pair whose quotient is the reference. The references stress it: a power of
// two (m = 2^23, whose gap below is half the gap above), an even m (whose end points round to it),
// one above 1, one near 1/7 whose neighbours j = 7i - 1 round to it up to the edge of the domain,
// one above 2^(24 - k), where the tolerance w is 1, and 1, whose residues alias every 1024
// denominators, so that every row of every tile passes and is scanned again.
TEST_P(NativeScreeningKernel, NeverMissesAMatchOverTheWholeDomain)
{
    expect_no_miss({GetParam()}, {{14277, 99938, 100000},
                                  {1, 8, 100000},
                                  {3, 10, 100000},
                                  {99938, 14277, 100000},
                                  {3000, 20999, 100000},
                                  {99999, 7, 100000},
                                  {1, 1, 100000}});
}

// The program's question at every vector kernel's geometry, on every machine.
TEST_P(PortableGeometry, NeverMissesAMatchOverTheWholeDomain)
{
    expect_no_miss({GetParam()}, {{14277, 99938, 100000}});
}

INSTANTIATE_TEST_SUITE_P(Screen, NativeScreeningKernel, testing::ValuesIn(native_screening_kernels()),
                         kernel_name);
// A CPU may run no screening kernel of its own.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(NativeScreeningKernel);
INSTANTIATE_TEST_SUITE_P(Portable, PortableGeometry, testing::ValuesIn(portable_geometries()), kernel_name);

// References of the same kinds over a domain of 4.4 * 10^8 pairs, small enough for an emulated
// CPU, which cross the edge of a block, whatever its size.
TEST_P(NativeScreeningKernel, NeverMissesAMatchOverASmallerDomain)
{
    expect_no_miss({GetParam()}, {{3000, 20999, 21001},
                                  {1, 8, 21001},
                                  {3, 10, 21001},
                                  {20999, 3000, 21001},
                                  {20999, 2, 21001},
                                  {1, 1, 21001},
                                  {1, 1, 16385}}); // a whole block and one numerator more
}

// The screen's parameters for a reference q = m * 2^e and a bound below 2^k: s = -e - k and
// w = (s < 0), worked out by hand from the binary32 value; and no screen where its proof does not
// hold.
TEST(Screen, ParametersWhereTheProofHolds)
{
    struct Case {
        float reference;
        int32_t bound;
        bool covered;
        uint64_t significand;
        int32_t bound_bits, numerator_shift, tolerance;
    };
    const float smallest_normal = std::numeric_limits<float>::min();
    const Case cases[] = {
        // 0x3E124985: m = 0x924985, e = -26; 100000 < 2^17.
        {14277.0f / 99938.0f, 100000, true, 0x924985, 17, 9, 0},
        {1.0f, 1, true, 1 << 23, 1, 22, 0},
        {1.0f, kScreenMaxBound, true, 1 << 23, 25, -2, 1},
        // 99999 / 7 rounds to 0x465F3649: m = 0xDF3649, e = -10.
        {99999.0f / 7.0f, 100000, true, 0xDF3649, 17, -7, 1},
        // 601 / 3 rounds to 0x43485555: m = 0xC85555, e = -16.
        {601.0f / 3.0f, 100000, true, 0xC85555, 17, -1, 1},
        // 3 / 5 rounds to 0x3F19999A: m = 0x99999A, e = -24; 2^24 < 2^25.
        {0.6f, kScreenMaxBound, true, 0x99999A, 25, -1, 1},
        // 100003 / 5 = 20000.6 rounds to 0x469C4133: m = 0x9C4133, e = -9.
        {100003.0f / 5.0f, kScreenMaxBound, true, 0x9C4133, 25, -16, 1},
        // 200003 / 5 = 40000.6 rounds to 0x471C409A: m = 0x9C409A, e = -8.
        {200003.0f / 5.0f, kScreenMaxBound, true, 0x9C409A, 25, -17, 1},
        // 2^40: m = 2^23, e = 17.
        {0x1p40f, kScreenMaxBound, true, 1 << 23, 25, -42, 1},
        {smallest_normal, 3, true, 1 << 23, 2, 147, 0},
        {std::numeric_limits<float>::max(), 3, true, (1 << 24) - 1, 2, -106, 1},
        {std::nextafter(smallest_normal, 0.0f), 100, false, 0, 0, 0, 0}, // subnormal
        {0.0f, 100, false, 0, 0, 0, 0},
        {-1.0f, 100, false, 0, 0, 0, 0},
        {std::numeric_limits<float>::infinity(), 100, false, 0, 0, 0, 0},
        {std::numeric_limits<float>::quiet_NaN(), 100, false, 0, 0, 0, 0},
        {1.0f, 0, false, 0, 0, 0, 0},
        {1.0f, kScreenMaxBound + 1, false, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        ScreenParameters parameters{};
        ASSERT_EQ(screen_parameters(c.reference, c.bound, parameters), c.covered)
            << c.reference << " " << c.bound;
        if (!c.covered)
            continue;
        EXPECT_EQ(parameters.significand, c.significand) << c.reference;
        EXPECT_EQ(parameters.bound_bits, c.bound_bits) << c.reference;
        EXPECT_EQ(parameters.numerator_shift, c.numerator_shift) << c.reference;
        EXPECT_EQ(parameters.tolerance, c.tolerance) << c.reference;
    }
}

// B_i = floor(i / 2^-s) mod 2^16 when s < 0, and i mod 2^16 when s >= 0, for every shift from far
// right to far left, worked out by halving one step at a time, for numerators across the whole
// range up to 2^24.
TEST(Screen, NumeratorResiduesAreExact)
{
    for (int32_t shift = -70; shift <= 70; ++shift) {
        ScreenParameters parameters{};
        parameters.numerator_shift = shift;
        parameters.numerator_right_shift = std::clamp(-shift, 0, 63);
        for (const int32_t numerator : {1, 2, 3, 0xFFFF, 0x10000, 0x10001, 0x2A5A5, 0x7FFFFF, 0x800000,
                                        0xABCDEF, 0xFFFFFF, 0x1000000}) {
            uint64_t expected = static_cast<uint64_t>(numerator);
            for (int32_t step = 0; step < -shift; ++step)
                expected /= 2;
            EXPECT_EQ(numerator_residue(parameters, numerator), expected % 0x10000)
                << numerator << " shifted by " << shift;
        }
    }
}

// A_j from a_j = floor((m * j + 2^(k-1)) / 2^k), in 128-bit arithmetic and by repeated halving:
// a_j mod 2^16 when s < 0; when s >= 0, (a_j / 2^s) mod 2^16 where 2^s divides a_j, and else the
// block's residue that nothing passes. For references whose shift s runs from -106 to 147, every
// kind of bound, and denominators at both ends of it and at multiples of powers of two.
TEST(Screen, DenominatorResiduesAreExact)
{
    __extension__ using Uint128 = unsigned __int128;
    constexpr uint16_t kNever = 0xBEEF;
    int multiples_seen = 0;
    for (int32_t exponent = -149 + 23; exponent <= 127; ++exponent) {
        for (const uint32_t significand_bits : {0u, 1u, 0x2AAAAAu, 0x7FFFFFu}) {
            const float reference =
                std::ldexp(1.0f + static_cast<float>(significand_bits) * 0x1p-23f, exponent);
            for (const int32_t bound : {1, 3, 100000, 1 << 23, kScreenMaxBound}) {
                ScreenParameters parameters{};
                ASSERT_TRUE(screen_parameters(reference, bound, parameters)) << reference << " " << bound;
                const int32_t k = parameters.bound_bits, s = parameters.numerator_shift;
                for (const int32_t j : {1, 2, 3, 64, 1024, 4096, 65536, 99999, bound / 2, bound - 1, bound}) {
                    if (j < 1 || j > bound)
                        continue;
                    const Uint128 a = (Uint128{parameters.significand} * static_cast<uint64_t>(j) +
                                       (Uint128{1} << (k - 1))) >>
                                      k;
                    uint64_t expected = static_cast<uint64_t>(a % 0x10000);
                    if (s >= 0) {
                        Uint128 quotient = a;
                        bool multiple = true;
                        for (int32_t step = 0; step < s && multiple; ++step) {
                            multiple = quotient % 2 == 0;
                            quotient /= 2;
                        }
                        expected = multiple ? static_cast<uint64_t>(quotient % 0x10000) : kNever;
                        multiples_seen += multiple && s > 0;
                    }
                    EXPECT_EQ(denominator_residue(parameters, j, kNever), expected)
                        << "reference " << reference << " (s = " << s << "), bound " << bound << ", j " << j;
                }
            }
        }
    }
    // The rows that keep their residue where s > 0, not only the ones that are given never.
    EXPECT_GT(multiples_seen, 100);
}

// The claim itself, on the residues: every match the oracle finds has (A_j - B_i) mod 2^16 <= w,
// for references of each kind, and for a bound at the top of its power of two. Where w = 1 some
// match must need it, or the tolerance would be tested nowhere.
TEST(Screen, EveryMatchHasResiduesWithinTheTolerance)
{
    const Fraction references[] = {{14277, 99938, 100000}, {1, 8, 100000},     {3, 10, 100000},
                                   {99938, 14277, 100000}, {99999, 7, 100000}, {1, 1, 100000},
                                   {3000, 20999, 21001},   {9999, 2, 10007},   {2, 3, 131071},
                                   {601, 3, 100000}};
    for (const Fraction &f : references) {
        ScreenParameters parameters{};
        ASSERT_TRUE(screen_parameters(std::bit_cast<float>(quotient_bits(f.numerator, f.denominator)),
                                      f.bound, parameters));
        const std::vector<Match> matches = oracle_matches(f.numerator, f.denominator, f.bound);
        ASSERT_FALSE(matches.empty());
        for (const auto &[i, j] : matches) {
            // A residue of a row with no match, which must not be the row's.
            const uint16_t never = static_cast<uint16_t>(numerator_residue(parameters, i) - 1);
            const uint16_t difference = static_cast<uint16_t>(denominator_residue(parameters, j, never) -
                                                              numerator_residue(parameters, i));
            EXPECT_LE(difference, parameters.tolerance)
                << f.numerator << "/" << f.denominator << ": " << i << " " << j;
        }
    }
}

// The matches of a numerator i, in exact arithmetic: the denominators near i / q that round to q.
std::vector<int64_t> matches_of(uint32_t bits, int64_t i, int64_t bound)
{
    const double q = static_cast<double>(std::bit_cast<float>(bits));
    const int64_t centre = std::llround(static_cast<double>(i) / q);
    std::vector<int64_t> matches;
    // Every match lies within 2 of i / q for denominators up to 2^25 (oracle.cpp); look further.
    for (int64_t j = std::max<int64_t>(1, centre - 6); j <= std::min(bound, centre + 6); ++j)
        if (rounds_to(bits, static_cast<uint64_t>(i), static_cast<uint64_t>(j)))
            matches.push_back(j);
    return matches;
}

// A numerator with two matches j, j + 1 near the top of the screen's range, found in exact
// arithmetic; {0, 0} if there is none in the 3000 denominators below 2^24.
Match numerator_with_two_matches(uint32_t bits)
{
    const double q = static_cast<double>(std::bit_cast<float>(bits));
    for (int64_t j = kScreenMaxBound - 1; j > kScreenMaxBound - 3000; --j) {
        const int64_t i = std::llround(q * static_cast<double>(j));
        if (i >= 1 && i <= kScreenMaxBound && matches_of(bits, i, kScreenMaxBound).size() == 2)
            return {static_cast<int32_t>(i), static_cast<int32_t>(matches_of(bits, i, kScreenMaxBound)[0])};
    }
    return {0, 0};
}

// The screen keeps only a numerator's first match and divides again the pair after it: its proof
// has at most two matches a numerator, adjacent, the second only where j >= 2^23, for denominators
// up to 2^24. Checked in exact arithmetic where the interval that rounds to q is widest, with
// denominators just below 2^24, where some numerators have two matches, so that the span matters,
// and just below 2^23, where none may.
TEST(Screen, MatchesOfOneNumeratorAreAtMostTwoAndAdjacent)
{
    constexpr int64_t kTop = kScreenMaxBound;
    const std::pair<int64_t, int64_t> references[] = {
        {1, 1}, {3, 5}, {14277, 99938}, {99999, 7}, {(1 << 23) + 1, 1 << 23}}; // the last is 1 + 2^-23
    for (const int64_t top : {kTop, kTop / 2 - 1}) {
        int numerators_with_two_matches = 0;
        for (const auto &[numerator, denominator] : references) {
            const uint32_t bits = quotient_bits(numerator, denominator);
            const double q = static_cast<double>(std::bit_cast<float>(bits));
            for (int64_t near = top - 3000; near <= top; ++near) {
                const int64_t i = std::llround(q * static_cast<double>(near));
                if (i < 1 || i > kTop)
                    continue;
                const std::vector<int64_t> matches = matches_of(bits, i, top);
                ASSERT_LE(matches.size(), 2u) << numerator << "/" << denominator << ": " << i;
                if (matches.size() == 2) {
                    ++numerators_with_two_matches;
                    EXPECT_EQ(matches[1], matches[0] + 1) << numerator << "/" << denominator << ": " << i;
                    EXPECT_GE(matches[0], kTop / 2) << numerator << "/" << denominator << ": " << i;
                }
            }
        }
        if (top == kTop)
            EXPECT_GT(numerators_with_two_matches, 0);
        else
            EXPECT_EQ(numerators_with_two_matches, 0);
    }
}

// Every screening kernel, and every geometry, where the screen's parameters are at their extremes,
// with some numerators against every denominator, the expectation from the exact oracle:
// - bounds 2^23 - 1 (k = 23), 2^23, 2^23 + 1, 2^24 - 1 (k = 24) and 2^24 (k = 25), on the first
//   numerators and on numerators near the bound;
// - bounds just above 2^24, where the screen gives way to division of every pair, and where
//   binary32 rounds the integers themselves;
// - shifts s = -1 (w = 1 with the smallest shift), -16 and -17 (the residues of numerators above
//   2^16 are their upper bits) and s <= -40 (no bit of i left in b_i);
// - a numerator with two matches j, j + 1, with a bound that cuts between them and one that keeps
//   both.
struct ExtremeCase {
    uint32_t bits;
    int32_t bound, first, last;
};

std::vector<ExtremeCase> extreme_cases()
{
    using Case = ExtremeCase;
    constexpr int32_t k2To23 = 1 << 23, k2To24 = 1 << 24;
    const uint32_t five_thirds = quotient_bits(5, 3), one = quotient_bits(1, 1);
    std::vector<Case> cases;
    for (const int32_t bound : {k2To23 - 1, k2To23, k2To23 + 1, k2To24 - 1, k2To24}) {
        cases.push_back({five_thirds, bound, 1, 12});
        cases.push_back({five_thirds, bound, bound - 12, bound});
        cases.push_back({one, bound, bound - 3, bound});
    }
    cases.push_back({one, k2To24 + 1, k2To24, k2To24 + 1});
    cases.push_back({five_thirds, k2To24 + 1, k2To24 + 1, k2To24 + 1});
    // s = -1 at bound 100000 and at 2^24, -16 and -17 at 2^24, on numerators above 2^16 with
    // matches: the multiples of 601, 100003 and 200003.
    const uint32_t s_minus_1 = quotient_bits(601, 3), s_minus_16 = quotient_bits(100003, 5),
                   s_minus_17 = quotient_bits(200003, 5);
    cases.push_back({s_minus_1, 100000, 601 * 166 - 700, 601 * 166});
    cases.push_back({quotient_bits(3, 5), k2To24, 3 * 3355440, 3 * 3355440 + 12});
    cases.push_back({s_minus_16, k2To24, 100003 - 3, 100003 + 3});
    cases.push_back({s_minus_16, k2To24, 100003 * 167 - 3, 100003 * 167 + 3});
    cases.push_back({s_minus_17, k2To24, 200003 * 83 - 3, 200003 * 83 + 3});
    cases.push_back({0x53800000 /* 2^40 */, k2To24, k2To24 - 3, k2To24});
    const Match two = numerator_with_two_matches(quotient_bits(3, 5));
    EXPECT_NE(two.first, 0) << "no numerator with two matches";
    cases.push_back({quotient_bits(3, 5), two.second, two.first - 2, two.first + 2});
    cases.push_back({quotient_bits(3, 5), two.second + 1, two.first - 2, two.first + 2});
    return cases;
}

TEST_P(ScreeningKernel, EqualsTheOracleWhereTheScreensParametersAreExtreme)
{
    for (const ExtremeCase &c : extreme_cases())
        EXPECT_EQ(run(*GetParam(), c.bits, c.bound, c.first, c.last),
                  oracle_matches_of_numerators(c.bits, c.bound, c.first, c.last))
            << "bits 0x" << std::hex << c.bits << std::dec << " up to " << c.bound << ", numerators "
            << c.first << " .. " << c.last;
}

// Every layout, each chosen by its reference and bound: blocks of 1024 to 16384 numerators, with
// the residues of s >= 0 (rows that can match only where a_j is a multiple of 2^s) and of s < 0.
// Each case searches a window of one whole block and more, so that a block ends inside it, around
// matches, against the exact oracle; and each keeps the rows it scans again rare.
struct LayoutCase {
    int32_t numerator, denominator, bound;
    bool shift_is_negative;
    int32_t block_numerators;
};

constexpr LayoutCase kLayoutCases[] = {
    {1, 1, 20000, false, 1024},     {11, 4, 20000, false, 2048},          {21, 8, 20000, false, 4096},
    {41, 13, 20000, false, 8192},   {82, 29, 20000, false, 16384},        {1537, 3, 20000, true, 1024},
    {3073, 3, 20000, true, 2048},   {6145, 3, 20000, true, 4096},         {12289, 3, 20000, true, 8192},
    {16385, 2, 20000, true, 16384}, {14277, 99938, 100000, false, 16384},
};

TEST(Screen, EachLayoutIsChosenWhereExpected)
{
    for (const LayoutCase &c : kLayoutCases) {
        ScreenParameters parameters{};
        ASSERT_TRUE(screen_parameters(std::bit_cast<float>(quotient_bits(c.numerator, c.denominator)),
                                      c.bound, parameters));
        EXPECT_EQ(parameters.numerator_shift < 0, c.shift_is_negative) << c.numerator << "/" << c.denominator;
        EXPECT_EQ(parameters.block_numerators, c.block_numerators) << c.numerator << "/" << c.denominator;
    }
}

TEST_P(ScreeningKernel, EqualsTheOracleInEveryLayout)
{
    for (const LayoutCase &c : kLayoutCases) {
        const uint32_t bits = quotient_bits(c.numerator, c.denominator);
        // The first block whole and the next begun, at the bound's end where the matches are few.
        const int32_t window = c.block_numerators + 40;
        const int32_t first = c.shift_is_negative ? c.bound - window + 1 : 1, last = first + window - 1;
        const std::vector<Match> expected = oracle_matches_of_numerators(bits, c.bound, first, last);
        EXPECT_FALSE(expected.empty()) << c.numerator << "/" << c.denominator;
        ScreenCounts counts;
        EXPECT_EQ(run(*GetParam(), bits, c.bound, first, last, &counts), expected)
            << c.numerator << "/" << c.denominator << " up to " << c.bound << ", numerators " << first
            << " .. " << last;
        // A row with a match passes, whatever the layout; the others only by aliasing.
        EXPECT_LE(counts.rows_scanned_again, counts.rows / 50 + static_cast<int64_t>(expected.size()))
            << c.numerator << "/" << c.denominator << ": " << counts.rows_scanned_again << " of "
            << counts.rows << " rows scanned again";
    }
}

INSTANTIATE_TEST_SUITE_P(Screen, ScreeningKernel, testing::ValuesIn(screening_kernels()), kernel_name);

// Outside the screen's proof the screening kernels divide every pair. Beyond a bound of 2^24 they
// find what the oracle finds, where binary32 rounds the integers themselves; a reference that is
// subnormal, zero or infinite is the quotient of no pair, and they find nothing.
TEST(Screen, ReferencesOutsideTheProofAreSearchedByDivision)
{
    constexpr int32_t kBound = kScreenMaxBound + 40;
    for (const SearchKernel *kernel : screening_kernels()) {
        for (const uint32_t bits : {quotient_bits(1, 1), quotient_bits(5, 3), quotient_bits(3, 1)}) {
            const int32_t first = kBound - 4;
            ScreenCounts counts;
            const std::vector<Match> matches = run(*kernel, bits, kBound, first, kBound, &counts);
            const std::vector<Match> expected = oracle_matches_of_numerators(bits, kBound, first, kBound);
            EXPECT_FALSE(expected.empty()) << std::hex << bits;
            EXPECT_EQ(matches, expected) << kernel->name << " on bits 0x" << std::hex << bits;
            EXPECT_EQ(counts.pairs_divided, int64_t{5} * kBound) << kernel->name;
        }
        std::vector<Match> matches;
        for (const float reference :
             {std::ldexp(1.0f, -140), std::ldexp(1.0f, 110), 0.0f, std::numeric_limits<float>::infinity()})
            kernel->search(reference, 64, 1, 64, collect, &matches, nullptr);
        EXPECT_TRUE(matches.empty()) << kernel->name;
    }
}

} // namespace
