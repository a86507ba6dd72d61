// The screen: its claim over whole domains, its parameters and residues, the lemma behind keeping
// one match a numerator, and every kernel where the screen's parameters are extreme.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <span>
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
// missing from the kernel's answer. And whether it still screens: a kernel divides each match once
// when it is found and again, with the pair after it, when it is reported, and besides those only
// the pairs whose a_j - b_i is within w without a match, near misses, which are about (w + 1) in
// 2^22 pairs at most. A screen that lets every pair through, and so divides them all, gives the
// same answer, and so does one whose residues wrap around 2^16 and let through (w + 1) in 2^16.
void expect_no_miss(const std::vector<const SearchKernel *> &kernels, const std::vector<Fraction> &references)
{
    for (const Fraction &f : references) {
        const uint32_t bits = quotient_bits(f.numerator, f.denominator);
        const std::vector<Match> expected = oracle_matches(f.numerator, f.denominator, f.bound);
        ScreenParameters<float> parameters{};
        ASSERT_TRUE(screen_parameters(std::bit_cast<float>(bits), f.bound, parameters));
        const int64_t pairs = int64_t{f.bound} * f.bound;
        const int64_t most_divided =
            (parameters.tolerance + 1) * pairs / (1 << 22) + 3 * static_cast<int64_t>(expected.size()) + 64;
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
// one above 2^(24 - k), where the tolerance w is 1, and 1, which has a match on every row, so that
// every row is scanned again in one block.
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
// w = (s < 0), worked out by hand from the binary32 value (for a subnormal one, m is its bits and
// e = -149); and no screen where its proof does not hold.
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
        // The subnormal values 0x007FFFFF, the largest; 0x00000001, the smallest; 2^-140 = 2^9 *
        // 2^-149; 1e-40, 0x000116C2.
        {std::nextafter(smallest_normal, 0.0f), 100, true, 0x7FFFFF, 7, 142, 0},
        {std::numeric_limits<float>::denorm_min(), kScreenMaxBound, true, 1, 25, 124, 0},
        {0x1p-140f, 1, true, 1 << 9, 1, 148, 0},
        {1e-40f, 100000, true, 0x116C2, 17, 132, 0},
        {0.0f, 100, false, 0, 0, 0, 0},
        {-1.0f, 100, false, 0, 0, 0, 0},
        {std::numeric_limits<float>::infinity(), 100, false, 0, 0, 0, 0},
        {std::numeric_limits<float>::quiet_NaN(), 100, false, 0, 0, 0, 0},
        {1.0f, 0, false, 0, 0, 0, 0},
        {1.0f, kScreenMaxBound + 1, false, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        ScreenParameters<float> parameters{};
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

// The rest of a subnormal reference's parameters, from s >= 124 by hand: c_j is x_j >> 63, 0, on
// the rows where bits k and up of x_j are all clear (a_j = 0, the one multiple of 2^s below 2^49);
// d_i = i; no numerator is reachable, as c_bound = 0 < d_1, so every block is of the largest size.
TEST(Screen, SubnormalReferencesKeepOnlyTheRowsWhoseAIsZero)
{
    for (const uint32_t bits : {0x00000001u, 0x00000200u, 0x000116C2u, 0x007FFFFFu}) {
        for (const int32_t bound : {1, 3, 100000, kScreenMaxBound}) {
            ScreenParameters<float> parameters{};
            ASSERT_TRUE(screen_parameters(std::bit_cast<float>(bits), bound, parameters)) << bits;
            const int32_t k = parameters.bound_bits;
            EXPECT_EQ(parameters.denominator_shift, 63) << bits << " " << bound;
            EXPECT_EQ(parameters.dropped_bits, ~uint64_t{0} << k) << bits << " " << bound;
            EXPECT_EQ(parameters.numerator_right_shift, 0) << bits << " " << bound;
            EXPECT_EQ(parameters.last_reachable_numerator, 0) << bits << " " << bound;
            EXPECT_EQ(block_numerators_from(parameters, 1), kMaxBlockNumerators) << bits << " " << bound;
        }
    }
}

// d_i = floor(i / 2^-s) when s < 0, and i when s >= 0, for every shift from far right to far left,
// worked out by halving one step at a time, for numerators across the whole range up to 2^24; and
// B_i = d_i - base mod 2^16, for a window that starts below 0 and one that starts at d_i - 1.
TEST(Screen, NumeratorResiduesAreExact)
{
    for (int32_t shift = -70; shift <= 70; ++shift) {
        ScreenParameters<float> parameters{};
        parameters.numerator_shift = shift;
        parameters.numerator_right_shift = std::clamp(-shift, 0, 63);
        for (const int32_t numerator : {1, 2, 3, 0xFFFF, 0x10000, 0x10001, 0x2A5A5, 0x7FFFFF, 0x800000,
                                        0xABCDEF, 0xFFFFFF, 0x1000000}) {
            uint64_t expected = static_cast<uint64_t>(numerator);
            for (int32_t step = 0; step < -shift; ++step)
                expected /= 2;
            EXPECT_EQ(numerator_value(parameters, numerator), expected)
                << numerator << " shifted by " << shift;
            EXPECT_EQ(numerator_residue(parameters, numerator, {~uint64_t{0}, 1}), (expected + 1) % 0x10000)
                << numerator << " shifted by " << shift;
            EXPECT_EQ(numerator_residue(parameters, numerator, {expected - 1, 1}), 1)
                << numerator << " shifted by " << shift;
        }
    }
}

__extension__ using Int128 = __int128;

// a_j = floor((m * j + 2^(k-1)) / 2^k) in 128-bit arithmetic, and c_j from it by repeated halving:
// a_j when s < 0, a_j / 2^s when s >= 0 and 2^s divides a_j; -1 where the row has none.
Int128 exact_c(const ScreenParameters<float> &parameters, int32_t j)
{
    const int32_t k = parameters.bound_bits;
    const Int128 a = (Int128{static_cast<int64_t>(parameters.significand)} * j + (Int128{1} << (k - 1))) >> k;
    Int128 c = a;
    for (int32_t step = 0; step < parameters.numerator_shift; ++step) {
        if (c % 2 != 0)
            return -1;
        c /= 2;
    }
    return c;
}

// A_j for a window of the values base + 1 .. base + width: c_j - base inside it, else 0, with c_j
// worked out in 128-bit arithmetic. For references whose shift s runs from -106 to 148, normal and
// subnormal (whose m, from 1 up, puts the last row with a_j = 0 anywhere from j = 2^(k-1) - 1 down),
// every kind of bound, denominators at both ends of it and at multiples of powers of two, and
// windows that put c_j at either end, just outside either end, far off, and that start below 0.
TEST(Screen, DenominatorResiduesAreExact)
{
    std::vector<float> references;
    for (int32_t exponent = -149 + 23; exponent <= 127; ++exponent)
        for (const uint32_t significand_bits : {0u, 1u, 0x2AAAAAu, 0x7FFFFFu})
            references.push_back(
                std::ldexp(1.0f + static_cast<float>(significand_bits) * 0x1p-23f, exponent));
    for (const uint32_t subnormal_bits : {0x1u, 0x2u, 0x3u, 0x200u, 0x2AAAAAu, 0x400000u, 0x7FFFFFu})
        references.push_back(std::bit_cast<float>(subnormal_bits));
    int with_value = 0, without_value = 0;
    for (const float reference : references) {
        for (const int32_t bound : {1, 3, 100000, 1 << 23, kScreenMaxBound}) {
            ScreenParameters<float> parameters{};
            ASSERT_TRUE(screen_parameters(reference, bound, parameters)) << reference << " " << bound;
            // The last row whose m * j + 2^(k-1) is below 2^k, and the one after it.
            const int64_t below_edge =
                ((int64_t{1} << (parameters.bound_bits - 1)) - 1) / static_cast<int64_t>(parameters.significand);
            for (const int64_t j : {int64_t{1}, int64_t{2}, int64_t{3}, int64_t{64}, int64_t{1024}, int64_t{4096},
                                    int64_t{65536}, int64_t{99999}, int64_t{bound / 2}, int64_t{bound - 1},
                                    int64_t{bound}, below_edge, below_edge + 1}) {
                if (j < 1 || j > bound)
                    continue;
                const Int128 c = exact_c(parameters, static_cast<int32_t>(j));
                with_value += c >= 0 && parameters.numerator_shift > 0;
                without_value += c < 0;
                const Int128 anchor = c >= 0 ? c : 1000;
                for (const int64_t width : {1, 2, 16384, 16385}) {
                    for (const Int128 base : {anchor - 1, anchor - width, anchor, anchor - width - 1,
                                              anchor + 70000, anchor - 70000, Int128{-1}}) {
                        const Int128 offset = c - base;
                        const uint16_t expected =
                            c >= 0 && offset >= 1 && offset <= width ? static_cast<uint16_t>(offset) : 0;
                        const ResidueWindow window{static_cast<uint64_t>(base), static_cast<uint64_t>(width)};
                        EXPECT_EQ(denominator_residue(parameters, static_cast<int32_t>(j), window), expected)
                            << "reference " << reference << " (s = " << parameters.numerator_shift
                            << "), bound " << bound << ", j " << j << ", base " << static_cast<int64_t>(base)
                            << ", width " << width;
                    }
                }
            }
        }
    }
    // Rows of both kinds where s > 0: those with a c_j, and those without.
    EXPECT_GT(with_value, 100);
    EXPECT_GT(without_value, 100);
}

// The screen's test on a block's residues, (A_j - B_i) mod 2^16 <= w, against the claim's own test
// in exact arithmetic: a_j = i * 2^s when s >= 0, a_j - floor(i * 2^s) in {0, 1} when s < 0.
// The two must agree on every pair: every match passes, and no pair passes by the residues
// wrapping around 2^16. Checked on blocks of 1 to 16384 numerators, whose first d_i is 0 or not,
// against the denominators near those that match the block and against denominators whose
// residues would alias the block's without the window, for references of each kind.
TEST(Screen, ResiduesPassExactlyThePairsTheClaimPasses)
{
    struct Case {
        uint32_t bits;
        int32_t bound, first, count;
    };
    const Case cases[] = {
        {quotient_bits(14277, 99938), 100000, 14000, 16384},
        {quotient_bits(1, 1), 100000, 1, 16384},
        {quotient_bits(1, 3), 1 << 20, 65536, 1024},
        {quotient_bits(3, 2), 1 << 17, 70000, 2048},
        {quotient_bits(99999, 7), 100000, 1, 16384},
        {quotient_bits(601, 3), 100000, 99000, 1000},
        {quotient_bits(5, 1), 1 << 24, (1 << 24) - 16384, 16384},
        {quotient_bits(1, 1), 1 << 24, 1, 1},
        {0x53800000 /* 2^40 */, 1 << 24, 1, 16384},
        {quotient_bits(9999, 2), 10007, 9000, 1008},
        // Subnormal: the smallest, whose every row has a_j = 0, the largest, 1e-40 and 2^-140.
        {0x00000001, 1 << 24, 1, 16384},
        {0x007FFFFF, 100000, 1, 16384},
        {0x000116C2, 1 << 24, (1 << 24) - 16383, 16384},
        {0x00000200, 3, 1, 3},
    };
    int64_t passed = 0;
    for (const Case &c : cases) {
        ScreenParameters<float> parameters{};
        ASSERT_TRUE(screen_parameters(std::bit_cast<float>(c.bits), c.bound, parameters));
        const int32_t s = parameters.numerator_shift, last = c.first + c.count - 1;
        const uint64_t lowest = numerator_value(parameters, c.first);
        const ResidueWindow window{lowest - 1,
                                   numerator_value(parameters, last) - lowest + 1 + parameters.tolerance};
        // The claim's b_i, or i * 2^s where s >= 0, by halving and doubling. Where s >= 100 that is
        // at least 2^100, above every a_j (below 2^49), and -1, which no a_j is, stands for it.
        std::vector<Int128> b;
        for (int32_t i = c.first; i <= last; ++i) {
            Int128 value = i;
            for (int32_t step = 0; step < -s; ++step)
                value /= 2;
            for (int32_t step = 0; step < s && step < 100; ++step)
                value *= 2;
            b.push_back(s >= 100 ? Int128{-1} : value);
        }
        // The rows near those that may match the block's first and last numerators, and the rows
        // whose c_j are those plus or minus 2^16 times 2^-s (s < 0) or 1 (s >= 0): the rows that
        // would alias the block's residues without the window.
        const double q = static_cast<double>(std::bit_cast<float>(c.bits));
        const double alias = 65536.0 * (s < 0 ? std::ldexp(1.0, -s) : 1.0);
        // And the first rows, and those where a_j leaves 0 (a subnormal reference's rows near
        // 2^(k-1) / m), whose c_j, 0, is below every window.
        std::vector<int32_t> denominators = {c.bound};
        const int64_t below_edge = ((int64_t{1} << (parameters.bound_bits - 1)) - 1) /
                                   static_cast<int64_t>(parameters.significand);
        for (int64_t j = 1; j <= 100; ++j)
            for (const int64_t row : {j, below_edge - 50 + j})
                if (row >= 1 && row <= c.bound)
                    denominators.push_back(static_cast<int32_t>(row));
        for (const double numerator : {static_cast<double>(c.first), static_cast<double>(last)}) {
            for (const double shift : {0.0, alias, 2 * alias, -alias}) {
                const double centre = (numerator + shift) / q;
                // Beyond the denominators either way (and beyond what llround can give).
                if (centre > c.bound + 150.0 || centre < -150.0)
                    continue;
                for (int64_t j = std::llround(centre) - 150; j <= std::llround(centre) + 150; ++j)
                    if (j >= 1 && j <= c.bound)
                        denominators.push_back(static_cast<int32_t>(j));
            }
        }
        const int32_t k = parameters.bound_bits;
        for (const int32_t j : denominators) {
            const Int128 a =
                (Int128{static_cast<int64_t>(parameters.significand)} * j + (Int128{1} << (k - 1))) >> k;
            const uint16_t row = denominator_residue(parameters, j, window);
            for (int32_t i = c.first; i <= last; ++i) {
                const Int128 gap = a - b[static_cast<size_t>(i - c.first)];
                const bool claim = gap == 0 || (s < 0 && gap == 1);
                const uint16_t difference =
                    static_cast<uint16_t>(row - numerator_residue(parameters, i, window));
                ASSERT_EQ(difference <= parameters.tolerance, claim)
                    << "bits 0x" << std::hex << c.bits << std::dec << " up to " << c.bound << ": " << i << " "
                    << j;
                passed += claim;
            }
        }
    }
    EXPECT_GT(passed, 1000);
}

// The claim on the oracle's matches: every match the oracle finds has (A_j - B_i) mod 2^16 <= w, in a
// block that starts at its numerator, for references of each kind, and for a bound at the top of
// its power of two. Where w = 1 some match must need it, or the tolerance would be tested nowhere.
TEST(Screen, EveryMatchHasResiduesWithinTheTolerance)
{
    const Fraction references[] = {{14277, 99938, 100000}, {1, 8, 100000},     {3, 10, 100000},
                                   {99938, 14277, 100000}, {99999, 7, 100000}, {1, 1, 100000},
                                   {3000, 20999, 21001},   {9999, 2, 10007},   {2, 3, 131071},
                                   {601, 3, 100000}};
    bool tolerance_needed = false;
    for (const Fraction &f : references) {
        ScreenParameters<float> parameters{};
        ASSERT_TRUE(screen_parameters(std::bit_cast<float>(quotient_bits(f.numerator, f.denominator)),
                                      f.bound, parameters));
        const std::vector<Match> matches = oracle_matches(f.numerator, f.denominator, f.bound);
        ASSERT_FALSE(matches.empty());
        for (const auto &[i, j] : matches) {
            const uint64_t value = numerator_value(parameters, i);
            const ResidueWindow window{value - 1, uint64_t{1} + parameters.tolerance};
            const uint16_t difference = static_cast<uint16_t>(denominator_residue(parameters, j, window) -
                                                              numerator_residue(parameters, i, window));
            EXPECT_LE(difference, parameters.tolerance)
                << f.numerator << "/" << f.denominator << ": " << i << " " << j;
            tolerance_needed = tolerance_needed || difference == 1;
        }
    }
    EXPECT_TRUE(tolerance_needed);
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

// Subnormal references, screened as normal ones are: each kernel finds what the exact oracle
// finds (nothing, as every i / j is at least 2^-31), and every pair takes its lane of the screen,
// which divides none, as the claim lets none through (a_j < 2^47 is no i * 2^s >= 2^124): every
// numerator is above c_bound = 0, so blocks of the largest size each screen every row, and no row
// is scanned again. The scalar loops would divide every pair instead. The smallest subnormal, the
// largest, a power of two and 1e-40 on whole small domains, one of two blocks (16384 numerators
// and one more), and numerators at both ends of the largest bound; random ones on the small
// domains.
void expect_subnormal_references_screened(const SearchKernel &kernel)
{
    struct Window {
        int32_t bound, first, last;
    };
    const Window small[] = {{1, 1, 1}, {3, 1, 3}, {1000, 1, 1000}};
    const Window large[] = {{16385, 1, 16385},
                            {kScreenMaxBound, 1, 3},
                            {kScreenMaxBound, kScreenMaxBound - 2, kScreenMaxBound}};
    std::vector<std::pair<uint32_t, Window>> cases;
    for (const uint32_t bits : {0x00000001u, 0x007FFFFFu, 0x00000200u /* 2^-140 */, 0x000116C2u /* 1e-40 */})
        for (const std::span<const Window> windows : {std::span<const Window>(small), std::span<const Window>(large)})
            for (const Window &w : windows)
                cases.emplace_back(bits, w);
    std::mt19937 random(37);
    std::uniform_int_distribution<uint32_t> any_subnormal(1, 0x7FFFFF);
    for (int n = 0; n < 4; ++n) {
        const uint32_t bits = any_subnormal(random);
        for (const Window &w : small)
            cases.emplace_back(bits, w);
    }
    for (const auto &[bits, w] : cases) {
        ScreenCounts counts;
        EXPECT_EQ(run(kernel, bits, w.bound, w.first, w.last, &counts),
                  oracle_matches_of_numerators(bits, w.bound, w.first, w.last))
            << kernel.name << " on bits 0x" << std::hex << bits << std::dec << " up to " << w.bound;
        const int64_t blocks = (w.last - w.first) / kMaxBlockNumerators + 1;
        EXPECT_EQ(counts.rows, blocks * w.bound)
            << kernel.name << " on bits 0x" << std::hex << bits << std::dec << " up to " << w.bound;
        EXPECT_EQ(counts.rows_scanned_again, 0) << kernel.name << " on bits 0x" << std::hex << bits;
        EXPECT_EQ(counts.pairs_divided, 0) << kernel.name << " on bits 0x" << std::hex << bits;
    }
}

TEST_P(NativeScreeningKernel, ScreensSubnormalReferencesAsNormalOnes)
{
    expect_subnormal_references_screened(*GetParam());
}

TEST_P(PortableGeometry, ScreensSubnormalReferencesAsNormalOnes)
{
    expect_subnormal_references_screened(*GetParam());
}

// Every layout, each chosen by its reference and bound: blocks of 1024 to 16384 numerators, with
// the residues of s >= 0 (rows that have a c_j only where a_j is a multiple of 2^s) and of s < 0,
// and blocks of the largest size for the numerators above the last one any row can reach. Each
// case searches a window of one whole block and more, so that a block ends inside it, around
// matches, against the exact oracle; and each keeps the rows it scans again rare.
struct LayoutCase {
    int32_t numerator, denominator, bound;
    bool shift_is_negative;
    int32_t block_numerators;
    // The numerators searched: one block and 40 more from the first (0: from 1 where s >= 0, and
    // at the bound's end where s < 0, where the matches are few), or first .. last.
    int32_t first, last;
};

constexpr LayoutCase kLayoutCases[] = {
    {1, 1, 20000, false, 1024, 0, 0},
    {11, 4, 20000, false, 2048, 0, 0},
    {21, 8, 20000, false, 4096, 0, 0},
    {41, 13, 20000, false, 8192, 0, 0},
    {82, 29, 20000, false, 16384, 0, 0},
    {16385, 2, 20000, true, 16384, 0, 0},
    {14277, 99938, 100000, false, 16384, 0, 0},
    // A block of 1024 from 9000, which ends past 10000 = 30000 / 3, the last numerator a row
    // reaches, then blocks of 16384, one of them whole.
    {1, 3, 30000, false, 1024, 9000, 30000},
};

TEST(Screen, EachLayoutIsChosenWhereExpected)
{
    for (const LayoutCase &c : kLayoutCases) {
        ScreenParameters<float> parameters{};
        ASSERT_TRUE(screen_parameters(std::bit_cast<float>(quotient_bits(c.numerator, c.denominator)),
                                      c.bound, parameters));
        EXPECT_EQ(parameters.numerator_shift < 0, c.shift_is_negative) << c.numerator << "/" << c.denominator;
        EXPECT_EQ(parameters.block_numerators, c.block_numerators) << c.numerator << "/" << c.denominator;
    }
    // The last numerator a row reaches, c_bound = floor(q * bound) here, with q = 1/3 rounded up.
    ScreenParameters<float> third{};
    ASSERT_TRUE(screen_parameters(1.0f / 3.0f, 30000, third));
    EXPECT_EQ(third.last_reachable_numerator, 10000);
    EXPECT_EQ(block_numerators_from(third, 10000), 1024);
    EXPECT_EQ(block_numerators_from(third, 10001), kMaxBlockNumerators);
}

TEST_P(ScreeningKernel, EqualsTheOracleInEveryLayout)
{
    for (const LayoutCase &c : kLayoutCases) {
        const uint32_t bits = quotient_bits(c.numerator, c.denominator);
        const int32_t window = c.block_numerators + 40;
        int32_t first = c.shift_is_negative ? c.bound - window + 1 : 1, last = first + window - 1;
        if (c.first != 0)
            first = c.first, last = c.last;
        const std::vector<Match> expected = oracle_matches_of_numerators(bits, c.bound, first, last);
        EXPECT_FALSE(expected.empty()) << c.numerator << "/" << c.denominator;
        ScreenCounts counts;
        EXPECT_EQ(run(*GetParam(), bits, c.bound, first, last, &counts), expected)
            << c.numerator << "/" << c.denominator << " up to " << c.bound << ", numerators " << first
            << " .. " << last;
        // A row with a match passes, whatever the layout, and a few near ones do.
        EXPECT_LE(counts.rows_scanned_again, counts.rows / 100 + static_cast<int64_t>(expected.size()))
            << c.numerator << "/" << c.denominator << ": " << counts.rows_scanned_again << " of "
            << counts.rows << " rows scanned again";
    }
}

INSTANTIATE_TEST_SUITE_P(Screen, ScreeningKernel, testing::ValuesIn(screening_kernels()), kernel_name);

// Outside the screen's proof the screening kernels divide every pair. Beyond a bound of 2^24 they
// find what the oracle finds, where binary32 rounds the integers themselves; a reference that is
// zero or infinite is the quotient of no pair, and they find nothing.
TEST(Screen, ReferencesOutsideTheProofAreSearchedByDivision)
{
    constexpr int32_t kBound = kScreenMaxBound + 40;
    for (const SearchKernel *kernel : screening_kernels()) {
        for (const uint32_t bits : {quotient_bits(1, 1), quotient_bits(5, 3), quotient_bits(3, 1)}) {
            // Two numerators, each with a match for every one of the references.
            const int32_t first = kBound - 2, last = kBound - 1;
            ScreenCounts counts;
            const std::vector<Match> matches = run(*kernel, bits, kBound, first, last, &counts);
            const std::vector<Match> expected = oracle_matches_of_numerators(bits, kBound, first, last);
            EXPECT_FALSE(expected.empty()) << std::hex << bits;
            EXPECT_EQ(matches, expected) << kernel->name << " on bits 0x" << std::hex << bits;
            EXPECT_EQ(counts.pairs_divided, int64_t{2} * kBound) << kernel->name;
        }
        std::vector<Match> matches;
        for (const float reference :
             {std::ldexp(1.0f, 110), 0.0f, std::numeric_limits<float>::infinity()})
            kernel->search(reference, 64, 1, 64, collect, &matches, nullptr);
        EXPECT_TRUE(matches.empty()) << kernel->name;
    }
}

} // namespace
