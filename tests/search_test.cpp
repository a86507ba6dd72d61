// Every kernel this CPU runs, and the screen at every geometry, held to the exact oracle; the
// search's entry points.
#include <gtest/gtest.h>

// WebAssembly, as the page runs it, has no threads: a worker is a process of its own.
#if !defined(__wasi__)
#include <pthread.h>
#define SEARCH_TESTS_HAVE_THREADS 1
#endif

#include <algorithm>
#include <atomic>
#include <bit>
#include <cfenv>
#include <climits>
#include <random>
#include <string>
#if defined(SEARCH_TESTS_HAVE_THREADS)
#include <thread>
#endif

#include "kernel_runs.h"
#include "oracle.h"
#include "quotient_search.h"

namespace {

// The search for the numerators first .. last only, of the binary32 quotient p / q, through the
// entry point for a value: the quotient by exact rounding, so that no rounding mode of the test's
// enters it.
void search_numerators(int32_t p, int32_t q, int32_t bound, int32_t first, int32_t last, MatchCallback on_match,
                       void *context)
{
    const float reference = std::bit_cast<float>(rounded_quotient_bits(static_cast<uint64_t>(p), static_cast<uint64_t>(q)));
    quotient_search_format(Format::Binary32, reference, bound, first, last, on_match, context);
}

struct Fraction {
    int32_t numerator, denominator, bound;
};

// Bounds below, at and between the kernels' vector widths (8, 16, 32), tile heights (7, 10, 14) and
// blocks (1024 to 16384 numerators), and not a multiple of any of them, so that partial vectors,
// tiles and blocks are used.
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
    {1, 1, 2049},         // a match on every row: every row is scanned again in one block
};

void expect_equal_to_the_oracle(const std::vector<const SearchKernel *> &kernels)
{
    for (const Fraction &f : kFractions) {
        const std::vector<Match> expected = oracle_matches(f.numerator, f.denominator, f.bound);
        for (const SearchKernel *kernel : kernels)
            EXPECT_EQ(run(*kernel, f.numerator, f.denominator, f.bound), expected)
                << kernel->name << " on " << f.numerator << "/" << f.denominator << " up to " << f.bound;
    }
}

TEST(Search, EveryKernelEqualsTheOracle)
{
    expect_equal_to_the_oracle(runnable_kernels(kScreenMaxBound));
}

// The same table at every vector kernel's geometry, whatever this CPU has.
TEST(Portable, EveryGeometryEqualsTheOracle)
{
    std::vector<const SearchKernel *> kernels;
    for (const SearchKernel &kernel : portable_kernels())
        kernels.push_back(&kernel);
    expect_equal_to_the_oracle(kernels);
}

// The program's own question, on every vector kernel: 10^10 pairs each, a fraction of a second
// to two seconds. The scalar kernel is the reporting path of all the others, and the table above
// covers it.
TEST(Search, EveryVectorKernelAnswersTheProgramsQuestion)
{
    const std::vector<Match> expected = oracle_matches(14277, 99938, 100000);
    for (const SearchKernel *kernel : runnable_kernels(100000)) {
        if (kernel->screens) {
            EXPECT_EQ(run(*kernel, 14277, 99938, 100000), expected) << kernel->name;
        }
    }
}

// Some numerators only, against every denominator: the matches of those numerators, in order,
// whatever the range, those outside 1 .. bound left out.
TEST(Search, SearchesTheNumeratorsAskedFor)
{
    struct Range {
        int32_t first, last;
    };
    // 5005 / 3003 matches, one numerator past the bound, with a denominator within it.
    const int32_t bound = 5004;
    const std::vector<Match> all = oracle_matches(5, 3, bound);
    for (const Range range :
         {Range{1, bound}, Range{1, 1}, Range{bound, bound}, Range{2047, 2050}, Range{100, 4200},
          Range{-5, 3}, Range{4990, 9000}, Range{7, 6}, Range{9000, 9001}}) {
        std::vector<Match> expected;
        for (const Match &m : all)
            if (m.first >= range.first && m.first <= range.last)
                expected.push_back(m);
        std::vector<Match> matches;
        search_numerators(5, 3, bound, range.first, range.last, collect, &matches);
        EXPECT_EQ(matches, expected) << range.first << " .. " << range.last;
    }
}

// Whatever the caller's rounding mode, the answer is the one rounded to nearest, and the caller
// has its mode back afterwards. Under the other modes, 1/7 and its neighbours round elsewhere:
// without the search's own mode, a screening kernel found 256 of the 285 matches here.
TEST(Search, RoundsToNearestWhateverTheCallersMode)
{
    const std::vector<Match> expected = oracle_matches(1, 7, 2000);
    ASSERT_EQ(expected.size(), 285u);
    // WebAssembly has only rounding to nearest.
#if defined(FE_UPWARD)
    const int modes[] = {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO};
#else
    const int modes[] = {FE_TONEAREST};
#endif
    for (const int mode : modes) {
        ASSERT_EQ(std::fesetround(mode), 0);
        std::vector<Match> matches;
        quotient_search(1, 7, 2000, collect, &matches);
        std::vector<Match> numerators;
        search_numerators(1, 7, 2000, 1, 2000, collect, &numerators);
        const int mode_after = std::fegetround();
        std::fesetround(FE_TONEAREST);
        EXPECT_EQ(matches, expected) << "rounding mode " << mode;
        EXPECT_EQ(numerators, expected) << "rounding mode " << mode;
        EXPECT_EQ(mode_after, mode);
    }
}

// A few thousand references of every kind, with bounds at the vectors', tiles' and blocks' edges
// and random ones, each kernel against the scalar loops: random positive normal bit patterns
// (mostly far from every quotient of the domain, so that the screen's shift takes every value),
// random fractions a / b with a, b <= 2^24, and quotients of a pair in the range, so that some
// cases match. Each case tests all numerators where the bound is small, and a few where it is not.
TEST(Search, EveryKernelEqualsTheScalarLoopsOnRandomReferences)
{
    constexpr uint32_t kSeed = 20261220;
    std::mt19937 random(kSeed);
    const auto uniform = [&random](auto low, auto high) {
        return std::uniform_int_distribution<decltype(low)>(low, high)(random);
    };
    const int32_t edges[] = {1, 2, 7, 8, 9, 10, 11, 13, 14, 15, 16, 17, 31, 32, 33, 16383, 16384, 16385};
    const SearchKernel &scalar = search_kernels().back();
    const std::vector<const SearchKernel *> kernels = screening_kernels();
    int failures = 0;
    for (int n = 0; n < 3000 && failures < 5; ++n) {
        const int32_t bound =
            n % 2 == 0 ? edges[uniform(size_t{0}, std::size(edges) - 1)] : uniform(int32_t{1}, int32_t{3000});
        int32_t first = 1, last = bound;
        if (bound > 600) {
            first = uniform(int32_t{1}, bound);
            last = std::min(bound, first + uniform(int32_t{0}, int32_t{80}));
        }
        uint32_t bits = 0;
        if (n % 3 == 0) {
            bits = uniform(uint32_t{0x00800000}, uint32_t{0x7F7FFFFF});
        } else if (n % 3 == 1) {
            const uint64_t a = uniform(uint64_t{1}, uint64_t{1} << 24),
                           b = uniform(uint64_t{1}, uint64_t{1} << 24);
            // 2^24 / 1, the one quotient here that the oracle's rounding does not take, becomes 1.
            bits = a / b < (uint64_t{1} << 24) ? rounded_quotient_bits(a, b) : rounded_quotient_bits(1, 1);
        } else {
            bits = rounded_quotient_bits(static_cast<uint64_t>(uniform(first, last)),
                                         static_cast<uint64_t>(uniform(int32_t{1}, bound)));
        }
        const std::vector<Match> expected = run(scalar, bits, bound, first, last);
        for (const SearchKernel *kernel : kernels) {
            if (run(*kernel, bits, bound, first, last) == expected)
                continue;
            ++failures;
            ADD_FAILURE() << kernel->name << " differs from the scalar loops on the reference with bits 0x"
                          << std::hex << bits << std::dec << ", bound " << bound << ", numerators " << first
                          << " .. " << last << " (case " << n << ", seed " << kSeed << ")";
        }
    }
}

// The kernel each CPU must get, from what the CPU itself says it runs, not from the list of
// kernels: up to and including 2^24 a screen, beyond it the scalar loops.
std::string expected_kernel(int32_t bound)
{
    if (bound > kScreenMaxBound)
        return "scalar";
#if defined(__x86_64__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw"))
        return "avx512-screen";
    if (__builtin_cpu_supports("avx2"))
        return "avx2-screen";
    return "sse2-screen";
#elif defined(__aarch64__)
    return "neon-screen";
#elif defined(__wasm_simd128__)
    return "wasm-screen";
#else
    return "scalar";
#endif
}

TEST(Search, ChoosesTheFastestKernelThisCpuRunsForTheBound)
{
    for (const int32_t bound :
         {1, 100000, kScreenMaxBound - 1, kScreenMaxBound, kScreenMaxBound + 1, INT32_MAX})
        EXPECT_EQ(select_search_kernel(bound).name, expected_kernel(bound)) << "bound " << bound;
}

#if defined(SEARCH_TESTS_HAVE_THREADS)
// The search keeps its scratch off the stack: on a thread with a stack of 64 KiB (or the least
// the system allows, where that is more), it finds the program's answer.
TEST(Search, RunsOnAThreadWithASmallStack)
{
    struct Work {
        std::vector<Match> matches;
    } work;
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    const size_t stack = std::max<size_t>(64 * 1024, static_cast<size_t>(PTHREAD_STACK_MIN));
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, stack), 0);
    pthread_t thread;
    const auto search = [](void *context) -> void * {
        search_numerators(14277, 99938, 100000, 14000, 14400, collect, &static_cast<Work *>(context)->matches);
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attributes, search, &work), 0);
    ASSERT_EQ(pthread_join(thread, nullptr), 0);
    pthread_attr_destroy(&attributes);
    EXPECT_EQ(work.matches, oracle_matches(14277, 99938, 100000));
}
#endif

// A search asked to stop reports the matches of the numerators it searched to the end, all of
// them and no others, and says which those are: the answer's prefix, from which it resumes. Asked
// before it starts, by each kernel; asked from the callback, after the first block's matches.
TEST(Search, StopsWhenAskedAndSaysWhereToResume)
{
    const uint32_t bits = rounded_quotient_bits(1, 1);
    const std::vector<Match> all = oracle_matches_of_numerators(bits, 50000, 1, 50000);
    for (const SearchKernel *kernel : runnable_kernels(50000)) {
        std::atomic<bool> stop{true};
        std::vector<Match> matches;
        EXPECT_EQ(
            quotient_search_format(Format::Binary32, 1.0f, 50000, 7, 50000, collect, &matches, kernel, &stop), 6)
            << kernel->name;
        EXPECT_TRUE(matches.empty()) << kernel->name;
    }
    struct StopAtFirst {
        std::vector<Match> matches;
        std::atomic<bool> stop{false};
    } work;
    const auto stop_at_first = [](void *context, int32_t numerator, int32_t denominator) {
        static_cast<StopAtFirst *>(context)->matches.emplace_back(numerator, denominator);
        static_cast<StopAtFirst *>(context)->stop = true;
    };
    const int32_t last =
        quotient_search_format(Format::Binary32, 1.0f, 50000, 1, 50000, stop_at_first, &work, nullptr, &work.stop);
    EXPECT_GE(last, 1);
    EXPECT_LT(last, 50000);
    std::vector<Match> prefix;
    for (const Match &match : all)
        if (match.first <= last)
            prefix.push_back(match);
    EXPECT_EQ(work.matches, prefix);
    std::vector<Match> rest;
    EXPECT_EQ(quotient_search_format(Format::Binary32, 1.0f, 50000, last + 1, 50000, collect, &rest), 50000);
    work.matches.insert(work.matches.end(), rest.begin(), rest.end());
    EXPECT_EQ(work.matches, all);
}

// A stop is read inside a block, not only between blocks: asked before it starts, a screen at the
// largest bound it covers screens at most one tile of rows (the widest keeps 14), instead of the
// 2^24 rows of its first block, and reports nothing; every geometry, and the portable ones too.
TEST(Search, ScreenAskedToStopScreensAtMostOneTile)
{
    for (const SearchKernel *kernel : screening_kernels()) {
        std::atomic<bool> stop{true};
        SearchControl control;
        control.stop = &stop;
        std::vector<Match> matches;
        EXPECT_EQ(kernel->search(1.0f, kScreenMaxBound, 5, 40000, collect, &matches, &control), 4)
            << kernel->name;
        EXPECT_GT(control.counts.rows, 0) << kernel->name;
        EXPECT_LE(control.counts.rows, 14) << kernel->name;
        EXPECT_TRUE(matches.empty()) << kernel->name;
    }
}

#if defined(SEARCH_TESTS_HAVE_THREADS)
// The scalar loops read the flag within a row: at the largest bound, a row of 2^31 divisions is
// cut short within milliseconds of the stop, and reports nothing of itself (1/1 matches 1 / 1
// at once, but the row is not done). pairs_searched tells the watcher that the row has begun, and
// how far it went.
TEST(Search, ScalarLoopsStopWithinARowAndReportNothingOfIt)
{
    const SearchKernel *scalar = find_search_kernel("scalar");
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
    EXPECT_EQ(scalar->search(1.0f, INT32_MAX, 1, 1, collect, &matches, &control), 0);
    watcher.join();
    EXPECT_TRUE(matches.empty());
    EXPECT_LT(control.counts.pairs_divided, int64_t{INT32_MAX} / 4);
    EXPECT_EQ(control.counts.pairs_divided, pairs.load());
}

#endif

// pairs_searched ends at every pair of the range, for each kernel, and the rows counted are those
// of every block.
TEST(Search, CountsThePairsSearchedAsItGoes)
{
    for (const SearchKernel *kernel : runnable_kernels(30000)) {
        std::atomic<int64_t> pairs{0};
        std::vector<Match> matches;
        EXPECT_EQ(
            quotient_search_format(Format::Binary32, 1.0f / 3.0f, 30000, 1000, 5000, collect, &matches, kernel,
                                   nullptr, &pairs),
            5000);
        EXPECT_EQ(pairs.load(), int64_t{4001} * 30000) << kernel->name;
    }
}

// The range ends of every kernel: the scalar loops' largest bound and numerator, 2147483647, and the
// screens' largest bound, 2^24, at its last numerators, against the oracle.
TEST(Search, EveryKernelSearchesToTheEndOfItsRange)
{
    for (const SearchKernel &kernel : search_kernels()) {
        if (!kernel.cpu_supports())
            continue;
        const int32_t bound = kernel.max_bound;
        const int32_t first = kernel.screens ? bound - 63 : bound;
        std::vector<Match> matches;
        EXPECT_EQ(quotient_search_format(Format::Binary32, 1.0f, bound, first, bound, collect, &matches, &kernel),
                  bound)
            << kernel.name;
        EXPECT_EQ(matches, oracle_matches_of_numerators(0x3F800000, bound, first, bound)) << kernel.name;
        EXPECT_FALSE(matches.empty()) << kernel.name;
    }
}

TEST(Search, ReportsThroughTheCallbackWithItsContext)
{
    std::vector<Match> matches;
    quotient_search(2, 4, 9, collect, &matches);
    EXPECT_EQ(matches, (std::vector<Match>{{1, 2}, {2, 4}, {3, 6}, {4, 8}}));
}

} // namespace
