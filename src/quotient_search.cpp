// The search's entry point: the reference quotient, the scalar division every kernel reports
// through, and the choice of kernel.
#include "quotient_search.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cfenv>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "search_kernels.h"

// Every binary32 division of the program is in this file. GCC's fast-math family defines macros
// that quotient_search.h refuses; Clang's -freciprocal-math and -fassociative-math define none, so
// this file is held to precise IEEE semantics whatever the flags (the build neutralises them too).
// WebAssembly has no other semantics to turn off: its float division is IEEE's, rounded to nearest.
#if defined(__clang__) && !defined(__wasm__)
#pragma float_control(precise, on, push)
#endif

bool quotient_is(float reference, int32_t numerator, int32_t denominator)
{
    return static_cast<float>(numerator) / static_cast<float>(denominator) == reference;
}

void report_matches(float reference, int32_t numerator, int32_t first_denominator, int32_t last_denominator,
                    MatchCallback on_match, void *context)
{
    const float dividend = static_cast<float>(numerator);
    // A 64-bit counter, so that a bound of INT32_MAX ends the loop instead of overflowing it.
    for (int64_t denominator = first_denominator; denominator <= last_denominator; ++denominator)
        if (dividend / static_cast<float>(denominator) == reference)
            on_match(context, numerator, static_cast<int32_t>(denominator));
}

namespace {

// The block's size for the reference and the bound: the largest from kMaxBlockNumerators down to
// kMinBlockNumerators whose rows pass at most about 1 % of the time (search_tiles.h). A block's
// residues keep L values, L = N / 2^-s + 1 + w for s < 0 and N for s >= 0, and the rows that have
// a c_j spread their c_j evenly over 0 .. c_bound, so a share of about L / (c_bound + 1) of them
// passes. How many rows have a c_j depends on the reference (one in R for a fraction P / R with a
// small R, else one in 2^s), and 4096 denominators tell it, in a few microseconds.
int32_t block_numerators(const ScreenParameters &parameters, int32_t bound, uint64_t largest_value)
{
    // The denominators are sampled in 16 runs of 256, one in the middle of each sixteenth of
    // 1 .. bound: whole runs, so that a pattern that repeats every R rows is seen as it is, and
    // spread evenly, as a reference near a fraction of small terms makes the first rows unlike the
    // rest.
    constexpr int32_t kRuns = 16, kRun = 256;
    int64_t sampled = 0, with_value = 0;
    for (int32_t run = 0; run < kRuns; ++run) {
        const int32_t first =
            bound <= kRuns * kRun
                ? run * kRun + 1
                : static_cast<int32_t>(int64_t{bound} * (2 * run + 1) / (2 * kRuns)) - kRun / 2;
        for (int32_t denominator = first; denominator < first + kRun && denominator <= bound; ++denominator) {
            ++sampled;
            if ((denominator_scaled(parameters, denominator) & parameters.dropped_bits) == 0)
                ++with_value;
        }
    }
    // Below 2^49, and its product with the 4096 sampled below 2^61.
    const uint64_t values = largest_value + 1;
    const auto share_above_one_percent = [&](int32_t numerators) {
        const uint64_t kept = (static_cast<uint64_t>(numerators) >> parameters.numerator_right_shift) + 1 +
                              parameters.tolerance;
        return static_cast<uint64_t>(with_value) * kept * 100 > values * static_cast<uint64_t>(sampled);
    };
    int32_t numerators = kMaxBlockNumerators;
    while (numerators > kMinBlockNumerators && share_above_one_percent(numerators))
        numerators /= 2;
    return numerators;
}

// The last numerator i whose d_i = i >> r is at most largest, c_bound, the largest c_j of any row,
// or INT32_MAX where that is larger.
int32_t last_reachable_numerator(const ScreenParameters &parameters, uint64_t largest)
{
    const int32_t r = parameters.numerator_right_shift;
    if (r >= 31 || largest + 1 > (uint64_t{INT32_MAX} >> r))
        return INT32_MAX;
    return static_cast<int32_t>(((largest + 1) << r) - 1);
}

} // namespace

bool screen_parameters(float reference, int32_t bound, ScreenParameters &parameters)
{
    // q = m * 2^e, with m the significand and its hidden bit, and e = E - 150 for the biased
    // exponent E. A subnormal q (E = 0) has no hidden bit and the spacing of E = 1, so it is
    // m * 2^-149 with m < 2^23 (search_tiles.h). Zero, infinity, NaN or a sign is not covered.
    const uint32_t bits = std::bit_cast<uint32_t>(reference);
    const int32_t biased_exponent = static_cast<int32_t>(bits >> 23);
    if (bits == 0 || biased_exponent > 254 || bound < 1 || bound > kScreenMaxBound)
        return false;
    parameters.significand = (bits & 0x7FFFFF) | (biased_exponent == 0 ? 0 : 0x800000);
    parameters.bound_bits = static_cast<int32_t>(std::bit_width(static_cast<uint32_t>(bound)));
    parameters.numerator_shift = 150 - std::max(biased_exponent, 1) - parameters.bound_bits;
    parameters.tolerance = parameters.numerator_shift >= 0 ? 0 : 1;
    // A_j drops the s low bits of a_j, which are bits k .. k + s - 1 of x_j, those below 2^64.
    const int32_t k = parameters.bound_bits;
    const int32_t top = std::min(k + std::max(parameters.numerator_shift, 0), 64);
    const uint64_t below_top = top == 64 ? ~uint64_t{0} : (uint64_t{1} << top) - 1;
    parameters.dropped_bits = below_top & ~((uint64_t{1} << k) - 1);
    parameters.denominator_shift = std::min(top, 63);
    parameters.numerator_right_shift = std::clamp(-parameters.numerator_shift, 0, 63);
    // c_bound: c_j does not decrease with j, so no row's is larger.
    const uint64_t largest_value = denominator_scaled(parameters, bound) >> parameters.denominator_shift;
    parameters.block_numerators = block_numerators(parameters, bound, largest_value);
    parameters.last_reachable_numerator = last_reachable_numerator(parameters, largest_value);
    return true;
}

ScreenScratch allocate_screen_scratch(int32_t block_numerators, int32_t lanes)
{
    // malloc, with room to align the residues to 64 bytes by hand: C++'s aligned nothrow new pulls
    // in thread-local storage that a static MinGW-w64 link built by Clang cannot resolve.
    constexpr size_t kAlignment = 64;
    const size_t numerators = static_cast<size_t>(block_numerators);
    const size_t vectors = numerators / static_cast<size_t>(lanes) + 1;
    const size_t bytes = numerators * (sizeof(uint16_t) + sizeof(int32_t)) + vectors * sizeof(PassedLanes);
    ScreenScratch scratch{std::malloc(bytes + kAlignment), nullptr, nullptr, nullptr};
    if (scratch.memory == nullptr)
        return scratch;
    const uintptr_t start = reinterpret_cast<uintptr_t>(scratch.memory);
    std::byte *next =
        static_cast<std::byte *>(scratch.memory) + (kAlignment - start % kAlignment) % kAlignment;
    scratch.residues = reinterpret_cast<uint16_t *>(next);
    next += numerators * sizeof(uint16_t);
    scratch.first_denominator = reinterpret_cast<int32_t *>(next);
    next += numerators * sizeof(int32_t);
    scratch.passed = reinterpret_cast<PassedLanes *>(next);
    return scratch;
}

void free_screen_scratch(const ScreenScratch &scratch)
{
    std::free(scratch.memory);
}

int32_t search_scalar(float reference, int32_t bound, int32_t first_numerator, int32_t last_numerator,
                      MatchCallback on_match, void *context, SearchControl *control)
{
    const std::atomic<bool> *stop = control != nullptr ? control->stop : nullptr;
    std::atomic<int64_t> *pairs_searched = control != nullptr ? control->pairs_searched : nullptr;
    int64_t pairs = 0;
    // A row's matches are held back until the row is searched to its end, so that a row cut short
    // by a stop reports nothing. Above 2^24 many denominators share a binary32 value F, but a row
    // has fewer matches than this holds: the F with fl(i) / F rounding to q lie in a range about
    // F * 2^-23 wide, and the j < 2^31 that round to them in one at most 2^31 * 2^-23 + 129 wide,
    // under 400. Should a row fill it all the same, it reports what it holds and runs to its end.
    constexpr int32_t kHeld = 512;
    int32_t held[kHeld];
    // 64-bit counters, as in report_matches.
    for (int64_t numerator = first_numerator; numerator <= last_numerator; ++numerator) {
        const float dividend = static_cast<float>(numerator);
        int32_t held_count = 0;
        bool stoppable = true;
        for (int64_t segment = 1; segment <= bound; segment += kStopCheckDenominators) {
            if (stoppable && stop != nullptr && stop->load(std::memory_order_relaxed)) {
                if (control != nullptr)
                    control->counts.pairs_divided += pairs;
                return static_cast<int32_t>(numerator - 1);
            }
            const int64_t segment_end = std::min<int64_t>(segment + kStopCheckDenominators - 1, bound);
            for (int64_t denominator = segment; denominator <= segment_end; ++denominator) {
                if (dividend / static_cast<float>(denominator) != reference)
                    continue;
                if (held_count == kHeld) {
                    for (int32_t k = 0; k < held_count; ++k)
                        on_match(context, static_cast<int32_t>(numerator), held[k]);
                    held_count = 0;
                    stoppable = false;
                }
                held[held_count++] = static_cast<int32_t>(denominator);
            }
            pairs += segment_end - segment + 1;
            if (pairs_searched != nullptr)
                pairs_searched->store(pairs, std::memory_order_relaxed);
        }
        for (int32_t k = 0; k < held_count; ++k)
            on_match(context, static_cast<int32_t>(numerator), held[k]);
    }
    if (control != nullptr)
        control->counts.pairs_divided += pairs;
    return last_numerator;
}

namespace {

bool always()
{
    return true;
}

#if QUOTIENT_SEARCH_X86
// libgcc's answers include whether the operating system saves the vector registers.
bool cpu_has_avx2()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

// The 16-bit lanes of zmm registers are AVX-512BW's.
bool cpu_has_avx512f_bw()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
}
#endif

// Widest first, as bench/run measures them: the screens run at two vector instructions for every
// vector of pairs, so the widest is the fastest; the x86-64 baseline SSE2, AArch64's NEON and
// WebAssembly's SIMD have 8 lanes, and the scalar loops are there for every CPU and every bound.
constexpr std::array kKernels = {
#if QUOTIENT_SEARCH_X86
    SearchKernel{"avx512-screen", cpu_has_avx512f_bw, kScreenMaxBound, true, search_avx512_screen},
    SearchKernel{"avx2-screen", cpu_has_avx2, kScreenMaxBound, true, search_avx2_screen},
    SearchKernel{"sse2-screen", always, kScreenMaxBound, true, search_sse2_screen},
#endif
#if QUOTIENT_SEARCH_NEON
    SearchKernel{"neon-screen", always, kScreenMaxBound, true, search_neon_screen},
#endif
#if QUOTIENT_SEARCH_WASM_SIMD
    SearchKernel{"wasm-screen", always, kScreenMaxBound, true, search_wasm_screen},
#endif
    SearchKernel{"scalar", always, INT32_MAX, false, search_scalar},
};

} // namespace

std::span<const SearchKernel> search_kernels()
{
    return kKernels;
}

const SearchKernel &select_search_kernel(int32_t bound)
{
    for (const SearchKernel &kernel : kKernels)
        if (bound <= kernel.max_bound && kernel.cpu_supports())
            return kernel;
    return kKernels.back();
}

namespace {

// The search itself, once the rounding is to nearest. Its divisions, the reference's among them,
// must not be moved to before the rounding mode is set or after the caller's is given back, and
// without -frounding-math the compiler assumes the mode never changes. So this is a call the
// optimiser may not look into: not inlined, and for GCC not analysed across (noipa), so that it
// cannot be taken for a pure function whose call may move; Clang has no noipa, but the call
// reaches on_match, which it must assume writes memory, so it cannot move either. A reference
// given as a fraction is divided here; one given as a value has its denominator 0.
#if defined(__clang__)
[[gnu::noinline]]
#else
[[gnu::noipa]]
#endif
int32_t
search_rounding_to_nearest(const SearchKernel *kernel, float reference, int32_t reference_numerator,
                           int32_t reference_denominator, int32_t bound, int32_t first_numerator,
                           int32_t last_numerator, MatchCallback on_match, void *context,
                           const std::atomic<bool> *stop, std::atomic<int64_t> *pairs_searched)
{
    if (reference_denominator != 0)
        reference = static_cast<float>(reference_numerator) / static_cast<float>(reference_denominator);
    SearchControl control;
    control.stop = stop;
    control.pairs_searched = pairs_searched;
    return kernel->search(reference, bound, first_numerator, last_numerator, on_match, context, &control);
}

// The numerators clipped to 1 .. bound, the rounding set to nearest for the search and given back.
int32_t search_numerators(const SearchKernel *kernel, float reference, int32_t reference_numerator,
                          int32_t reference_denominator, int32_t bound, int32_t first_numerator,
                          int32_t last_numerator, MatchCallback on_match, void *context,
                          const std::atomic<bool> *stop, std::atomic<int64_t> *pairs_searched)
{
    first_numerator = std::max(first_numerator, 1);
    last_numerator = std::min(last_numerator, bound);
    if (first_numerator > last_numerator)
        return last_numerator;
    if (kernel == nullptr)
        kernel = &select_search_kernel(bound);
    const int caller_rounding = std::fegetround();
    std::fesetround(FE_TONEAREST);
    const int32_t last_searched =
        search_rounding_to_nearest(kernel, reference, reference_numerator, reference_denominator, bound,
                                   first_numerator, last_numerator, on_match, context, stop, pairs_searched);
    std::fesetround(caller_rounding);
    return last_searched;
}

} // namespace

void quotient_search_numerators(int32_t reference_numerator, int32_t reference_denominator, int32_t bound,
                                int32_t first_numerator, int32_t last_numerator, MatchCallback on_match,
                                void *context)
{
    search_numerators(nullptr, 0.0f, reference_numerator, reference_denominator, bound, first_numerator,
                      last_numerator, on_match, context, nullptr, nullptr);
}

void quotient_search(int32_t reference_numerator, int32_t reference_denominator, int32_t bound,
                     MatchCallback on_match, void *context)
{
    quotient_search_numerators(reference_numerator, reference_denominator, bound, 1, bound, on_match,
                               context);
}

int32_t quotient_search_value(float reference, int32_t bound, int32_t first_numerator, int32_t last_numerator,
                              MatchCallback on_match, void *context, const SearchKernel *kernel,
                              const std::atomic<bool> *stop, std::atomic<int64_t> *pairs_searched)
{
    return search_numerators(kernel, reference, 0, 0, bound, first_numerator, last_numerator, on_match,
                             context, stop, pairs_searched);
}

const SearchKernel *find_search_kernel(const char *name)
{
    for (const SearchKernel &kernel : kKernels)
        if (std::strcmp(kernel.name, name) == 0)
            return &kernel;
    return nullptr;
}

#if defined(__clang__) && !defined(__wasm__)
#pragma float_control(pop)
#endif
