// Every kernel this CPU runs, held to the exact oracle.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <string>

#include "oracle.h"
#include "quotient_search.h"
#include "search_kernels.h"

namespace {

void collect(void *context, int32_t numerator, int32_t denominator)
{
    static_cast<std::vector<Match> *>(context)->emplace_back(numerator, denominator);
}

std::vector<Match> run(const SearchKernel &kernel, int32_t numerator, int32_t denominator, int32_t bound)
{
    std::vector<Match> matches;
    const float reference = static_cast<float>(numerator) / static_cast<float>(denominator);
    kernel.search(reference, bound, collect, &matches);
    return matches;
}

struct Fraction {
    int32_t numerator, denominator, bound;
};

// Bounds below, at and between the kernels' vector widths (8, 16, 32), tile heights (7, 14) and
// block of 1024 numerators, and not a multiple of any of them, so that partial vectors, tiles and
// blocks are used.
const Fraction kFractions[] = {
    {1, 1, 0},            // nothing to test
    {1, 1, 1},            // one pair, a match
    {1, 1, 3},            // narrower than every vector
    {1, 1, 37},           // 1: the diagonal, up to i = j = bound
    {1, 2, 67},           // a power of two
    {1, 64, 131},         // another, with a match at j = 128
    {3, 1, 99},           // above 1, with a match at i = bound
    {97, 1, 97},          // a single match at i = bound, j = 1
    {1, 103, 103},        // a single match at i = 1, j = bound
    {5, 3, 1003},         // above 1, with many multiples
    {1, 7, 1001},         // 1/7 and its multiples
    {142, 995, 2003},     // near 1/7
    {3000, 20999, 21001}, // near 1/7, and 2998/20985, 2999/20992 round to it too: j = 7i - 1
    {2, 3, 16},           // matches ending exactly at a vector's end
    {7, 5, 17},           // one denominator past a vector
    {9999, 2, 10007},     // q above 2^(24 - k): the screen's tolerance w is 1
    {1, 1, 2049},         // residues that alias every 32 denominators: every row is scanned again
};

// The kernels this CPU runs for the bound, in the program's order of preference.
std::vector<const SearchKernel *> runnable_kernels(int32_t bound)
{
    std::vector<const SearchKernel *> kernels;
    for (const SearchKernel &kernel : search_kernels())
        if (kernel.cpu_supports() && bound <= kernel.max_bound)
            kernels.push_back(&kernel);
    return kernels;
}

TEST(Search, EveryKernelEqualsTheOracle)
{
    for (const Fraction &f : kFractions) {
        const std::vector<Match> expected = oracle_matches(f.numerator, f.denominator, f.bound);
        for (const SearchKernel *kernel : runnable_kernels(f.bound))
            EXPECT_EQ(run(*kernel, f.numerator, f.denominator, f.bound), expected)
                << kernel->name << " on " << f.numerator << "/" << f.denominator << " up to " << f.bound;
    }
}

// The program's own question, on every vector kernel: 10^10 pairs each, a fraction of a second
// to two seconds. The scalar kernel is the reporting path of all the others, and the table above
// covers it.
TEST(Search, EveryVectorKernelAnswersTheProgramsQuestion)
{
    const std::vector<Match> expected = oracle_matches(14277, 99938, 100000);
    for (const SearchKernel *kernel : runnable_kernels(100000)) {
        if (std::string(kernel->name) == "scalar")
            continue;
        EXPECT_EQ(run(*kernel, 14277, 99938, 100000), expected) << kernel->name;
    }
}

// Whether every screening kernel this CPU runs reports exactly the oracle's matches for each
// reference. Division decides what a screening kernel reports, so a pair the screen missed is a
// pair missing from the kernel's answer.
void expect_screens_miss_nothing(const std::vector<Fraction> &references)
{
    int checked = 0;
    for (const SearchKernel &kernel : search_kernels()) {
        if (!kernel.screens || !kernel.cpu_supports())
            continue;
        for (const Fraction &f : references)
            EXPECT_EQ(run(kernel, f.numerator, f.denominator, f.bound),
                      oracle_matches(f.numerator, f.denominator, f.bound))
                << kernel.name << " on " << f.numerator << "/" << f.denominator << " up to " << f.bound;
        ++checked;
    }
    if (checked == 0)
        GTEST_SKIP() << "this CPU runs no screening kernel";
}

// The screen's claim, checked where the program uses it: over the whole 100000 x 100000 domain it
// lets through every pair whose quotient is the reference. The references stress it: a power of
// two (m = 2^23, whose gap below is half the gap above), an even m (whose end points round to it),
// one above 1, one near 1/7 whose neighbours j = 7i - 1 round to it up to the edge of the domain,
// one above 2^(24 - k), where the tolerance w is 1, and 1, whose residues alias every 1024
// denominators, so that every row of every tile passes and is scanned again.
TEST(Screen, NeverMissesAMatchOverTheWholeDomain)
{
    expect_screens_miss_nothing({{14277, 99938, 100000},
                                 {1, 8, 100000},
                                 {3, 10, 100000},
                                 {99938, 14277, 100000},
                                 {3000, 20999, 100000},
                                 {99999, 7, 100000},
                                 {1, 1, 100000}});
}

// References of the same kinds over a domain of 4.4 * 10^8 pairs, small enough for an emulated
// CPU.
TEST(Screen, NeverMissesAMatchOverASmallerDomain)
{
    expect_screens_miss_nothing({{3000, 20999, 21001},
                                 {1, 8, 21001},
                                 {3, 10, 21001},
                                 {20999, 3000, 21001},
                                 {20999, 2, 21001},
                                 {1, 1, 21001}});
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

// The claim itself, on the residues: every match the oracle finds has (A_j - B_i) mod 2^16 <= w,
// for references of each kind, and for a bound at the top of its power of two.
TEST(Screen, EveryMatchHasResiduesWithinTheTolerance)
{
    const Fraction references[] = {{14277, 99938, 100000}, {1, 8, 100000},     {3, 10, 100000},
                                   {99938, 14277, 100000}, {99999, 7, 100000}, {1, 1, 100000},
                                   {3000, 20999, 21001},   {9999, 2, 10007},   {2, 3, 131071}};
    for (const Fraction &f : references) {
        ScreenParameters parameters{};
        ASSERT_TRUE(screen_parameters(static_cast<float>(f.numerator) / static_cast<float>(f.denominator),
                                      f.bound, parameters));
        const std::vector<Match> matches = oracle_matches(f.numerator, f.denominator, f.bound);
        ASSERT_FALSE(matches.empty());
        for (const auto &[i, j] : matches) {
            const uint16_t difference =
                static_cast<uint16_t>(denominator_residue(parameters, j) - numerator_residue(parameters, i));
            EXPECT_LE(difference, parameters.tolerance)
                << f.numerator << "/" << f.denominator << ": " << i << " " << j;
        }
    }
}

// The screen keeps only a numerator's first match and divides again the pairs up to 2 past it:
// its proof has every match of one numerator within 2 of the first, for denominators up to 2^24.
// Checked in exact arithmetic where the interval that rounds to q is widest, with denominators
// just below 2^24, where some numerators have two matches, so that the span matters.
TEST(Screen, MatchesOfOneNumeratorLieWithinTwo)
{
    constexpr int64_t kTop = int64_t{1} << 24;
    const std::pair<uint64_t, uint64_t> references[] = {
        {1, 1}, {3, 5}, {14277, 99938}, {99999, 7}, {(1 << 23) + 1, 1 << 23}}; // the last is 1 + 2^-23
    int numerators_with_two_matches = 0;
    for (const auto &[numerator, denominator] : references) {
        const uint32_t bits = rounded_quotient_bits(numerator, denominator);
        const double q = static_cast<double>(std::bit_cast<float>(bits));
        for (int64_t near = kTop - 3000; near <= kTop; ++near) {
            const int64_t i = std::llround(q * static_cast<double>(near));
            if (i < 1 || i > kTop)
                continue;
            // Every match of i lies within 3 of i / q; look twice as far.
            const int64_t centre = std::llround(static_cast<double>(i) / q);
            std::vector<int64_t> matches;
            for (int64_t j = std::max<int64_t>(1, centre - 6); j <= std::min(kTop, centre + 6); ++j)
                if (rounds_to(bits, static_cast<uint64_t>(i), static_cast<uint64_t>(j)))
                    matches.push_back(j);
            if (matches.size() >= 2)
                ++numerators_with_two_matches;
            if (!matches.empty()) {
                EXPECT_LE(matches.back() - matches.front(), 2)
                    << numerator << "/" << denominator << ": " << i;
            }
        }
    }
    EXPECT_GT(numerators_with_two_matches, 0);
}

// Outside the screen's proof the screening kernels divide every pair, and find what the oracle
// cannot be asked for: nothing, for references far below and above every quotient of the domain.
TEST(Screen, ReferencesOutsideTheProofAreSearchedByDivision)
{
    for (const SearchKernel *kernel : runnable_kernels(64)) {
        std::vector<Match> matches;
        for (const float reference : {std::ldexp(1.0f, -140), std::ldexp(1.0f, 110), 0.0f})
            kernel->search(reference, 64, collect, &matches);
        EXPECT_TRUE(matches.empty()) << kernel->name;
    }
}

TEST(Search, ChoosesAKernelThatCoversTheBound)
{
    for (const int32_t bound : {1, 100000, kScreenMaxBound, kScreenMaxBound + 1, INT32_MAX}) {
        const SearchKernel &kernel = select_search_kernel(bound);
        EXPECT_TRUE(kernel.cpu_supports()) << kernel.name;
        EXPECT_LE(bound, kernel.max_bound) << kernel.name;
    }
    // The fastest kernel the CPU runs is the one chosen.
    EXPECT_EQ(&select_search_kernel(100000), runnable_kernels(100000).front());
}

TEST(Search, ReportsThroughTheCallbackWithItsContext)
{
    std::vector<Match> matches;
    quotient_search(2, 4, 9, collect, &matches);
    EXPECT_EQ(matches, (std::vector<Match>{{1, 2}, {2, 4}, {3, 6}, {4, 8}}));
}

} // namespace
