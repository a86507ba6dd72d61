// The oracle against answers worked out by hand, so that the other tests can lean on it.
#include <gtest/gtest.h>

#include "oracle.h"

namespace {

constexpr uint64_t k2To24 = uint64_t{1} << 24;
constexpr uint64_t k2To25 = uint64_t{1} << 25;

TEST(Oracle, RoundsQuotientsToNearestEven)
{
    struct Case {
        uint64_t a, b;
        uint32_t bits;
    };
    const Case cases[] = {
        {1, 1, 0x3F800000},          // 1
        {1, 2, 0x3F000000},          // 2^-1
        {3, 1, 0x40400000},          // 3
        {1, 3, 0x3EAAAAAB},          // 0.0101...b, rounded up
        {2, 3, 0x3F2AAAAB},          // 0.1010...b, rounded up
        {1, 10, 0x3DCCCCCD},         // 0.000110011...b, rounded up
        {1, 7, 0x3E124925},          // 0.001001001...b, rounded up
        {14277, 99938, 0x3E124985},  // the program's reference quotient
        {k2To24 + 1, 2, 0x4B000000}, // 2^23 + 1/2: a tie, kept at the even 2^23
        {k2To24 + 3, 2, 0x4B000002}, // 2^23 + 3/2: a tie, up to the even 2^23 + 2
        {k2To25 - 1, 2, 0x4B800000}, // 2^24 - 1/2: a tie that carries into the next binade
        {100000, 1, 0x47C35000},     // an integer with 17 bits
    };
    for (const Case &c : cases)
        EXPECT_EQ(rounded_quotient_bits(c.a, c.b), c.bits) << c.a << "/" << c.b;
}

TEST(Oracle, KnowsTheIntervalThatRoundsToAValue)
{
    constexpr uint32_t kOne = 0x3F800000;      // 1, significand 2^23, even
    constexpr uint32_t kAfterOne = 0x3F800001; // 1 + 2^-23, odd
    struct Case {
        uint32_t bits;
        uint64_t i, j;
        bool rounds;
    };
    const Case cases[] = {
        {kOne, 5, 5, true},
        {kOne, k2To25 - 1, k2To25, true},          // 1 - 2^-25, the near lower midpoint, ties to 1
        {kOne, k2To25 - 2, k2To25, false},         // 1 - 2^-24, the float below 1
        {kOne, k2To24 + 1, k2To24, true},          // 1 + 2^-24, the upper midpoint, ties to 1
        {kOne, 2 * k2To24 + 3, 2 * k2To24, false}, // just past it
        {kAfterOne, k2To24 + 2, k2To24, true},     // the value itself
        {kAfterOne, k2To24 + 1, k2To24, false},    // its lower midpoint ties to the even 1
        {kAfterOne, k2To24 + 3, k2To24, false},    // its upper midpoint ties to the even 1 + 2^-22
        {0x3E124985, 14277, 99938, true},
        {0x3E124985, 1, 7, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(rounds_to(c.bits, c.i, c.j), c.rounds)
            << std::hex << c.bits << std::dec << " " << c.i << "/" << c.j;
}

TEST(Oracle, RoundingAndIntervalAgree)
{
    for (uint64_t a = 1; a <= 60; ++a)
        for (uint64_t b = 1; b <= 60; ++b) {
            const uint32_t bits = rounded_quotient_bits(a, b);
            EXPECT_TRUE(rounds_to(bits, a, b)) << a << "/" << b;
            EXPECT_FALSE(rounds_to(bits - 1, a, b)) << a << "/" << b;
            EXPECT_FALSE(rounds_to(bits + 1, a, b)) << a << "/" << b;
        }
}

TEST(Oracle, FindsTheMultiplesOfSimpleFractions)
{
    EXPECT_EQ(oracle_matches(1, 1, 4), (std::vector<Match>{{1, 1}, {2, 2}, {3, 3}, {4, 4}}));
    EXPECT_EQ(oracle_matches(1, 2, 7), (std::vector<Match>{{1, 2}, {2, 4}, {3, 6}}));
    EXPECT_EQ(oracle_matches(3, 1, 7), (std::vector<Match>{{3, 1}, {6, 2}}));
    EXPECT_TRUE(oracle_matches(5, 3, 2).empty());
}

// What the answer is known to be: 148 lines whose numerators are consecutive and end with 14277,
// each denominator seven times its numerator less one.
TEST(Oracle, AnswersTheProgramsQuestion)
{
    const std::vector<Match> matches = oracle_matches(14277, 99938, 100000);
    ASSERT_EQ(matches.size(), 148u);
    for (size_t k = 0; k < matches.size(); ++k) {
        EXPECT_EQ(matches[k].first, static_cast<int32_t>(14277 - 147 + k));
        EXPECT_EQ(matches[k].second, 7 * matches[k].first - 1);
    }
    // 1/7 and its multiples are close, but have another binary32 value.
    for (const Match &m : matches)
        EXPECT_NE(m.second, 7 * m.first);
}

} // namespace
