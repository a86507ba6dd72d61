// The search's entry point: the reference quotient, the scalar division every kernel reports
// through, and the choice of kernel.
#include "quotient_search.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cfenv>

#include "search_kernels.h"

// Every binary32 division of the program is in this file. GCC's fast-math family defines macros
// that quotient_search.h refuses; Clang's -freciprocal-math and -fassociative-math define none, so
// this file is held to precise IEEE semantics whatever the flags (the build neutralises them too).
#if defined(__clang__)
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

bool screen_parameters(float reference, int32_t bound, ScreenParameters &parameters)
{
    // q = m * 2^e, with m the significand and its hidden bit, and e = E - 150 for the biased
    // exponent E; E of 0 (zero, subnormal) or 255 (infinity, NaN), or a sign, is not covered.
    const uint32_t bits = std::bit_cast<uint32_t>(reference);
    const int32_t biased_exponent = static_cast<int32_t>(bits >> 23);
    if (biased_exponent < 1 || biased_exponent > 254 || bound < 1 || bound > kScreenMaxBound)
        return false;
    parameters.significand = (bits & 0x7FFFFF) | 0x800000;
    parameters.bound_bits = static_cast<int32_t>(std::bit_width(static_cast<uint32_t>(bound)));
    parameters.numerator_shift = 150 - biased_exponent - parameters.bound_bits;
    parameters.tolerance = parameters.numerator_shift >= 0 ? 0 : 1;
    return true;
}

void search_scalar(float reference, int32_t bound, int32_t first_numerator, int32_t last_numerator,
                   MatchCallback on_match, void *context)
{
    // 64-bit, as in report_matches.
    for (int64_t numerator = first_numerator; numerator <= last_numerator; ++numerator)
        report_matches(reference, static_cast<int32_t>(numerator), 1, bound, on_match, context);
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
// vector of pairs, so the widest is the fastest; the x86-64 baseline SSE2 and AArch64's NEON have
// 8 lanes, and the scalar loops are there for every CPU and every bound.
constexpr std::array kKernels = {
#if QUOTIENT_SEARCH_X86
    SearchKernel{"avx512-screen", cpu_has_avx512f_bw, kScreenMaxBound, true, search_avx512_screen},
    SearchKernel{"avx2-screen", cpu_has_avx2, kScreenMaxBound, true, search_avx2_screen},
    SearchKernel{"sse2-screen", always, kScreenMaxBound, true, search_sse2_screen},
#endif
#if QUOTIENT_SEARCH_NEON
    SearchKernel{"neon-screen", always, kScreenMaxBound, true, search_neon_screen},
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
// reaches on_match, which it must assume writes memory, so it cannot move either.
#if defined(__clang__)
[[gnu::noinline]]
#else
[[gnu::noipa]]
#endif
void search_rounding_to_nearest(int32_t reference_numerator, int32_t reference_denominator, int32_t bound,
                                int32_t first_numerator, int32_t last_numerator, MatchCallback on_match,
                                void *context)
{
    const float reference =
        static_cast<float>(reference_numerator) / static_cast<float>(reference_denominator);
    select_search_kernel(bound).search(reference, bound, first_numerator, last_numerator, on_match, context);
}

} // namespace

void quotient_search_numerators(int32_t reference_numerator, int32_t reference_denominator, int32_t bound,
                                int32_t first_numerator, int32_t last_numerator, MatchCallback on_match,
                                void *context)
{
    first_numerator = std::max(first_numerator, 1);
    last_numerator = std::min(last_numerator, bound);
    if (first_numerator > last_numerator)
        return;
    const int caller_rounding = std::fegetround();
    std::fesetround(FE_TONEAREST);
    search_rounding_to_nearest(reference_numerator, reference_denominator, bound, first_numerator,
                               last_numerator, on_match, context);
    std::fesetround(caller_rounding);
}

void quotient_search(int32_t reference_numerator, int32_t reference_denominator, int32_t bound,
                     MatchCallback on_match, void *context)
{
    quotient_search_numerators(reference_numerator, reference_denominator, bound, 1, bound, on_match,
                               context);
}

#if defined(__clang__)
#pragma float_control(pop)
#endif
