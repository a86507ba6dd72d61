// The search's entry point: the reference quotient, the scalar division every kernel reports
// through, and the choice of kernel.
#include "quotient_search.h"

#include <array>
#include <bit>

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

namespace {

// The two loops as written: every platform has it, and it has no limit on the bound.
void search_scalar(float reference, int32_t bound, MatchCallback on_match, void *context)
{
    for (int64_t numerator = 1; numerator <= bound; ++numerator)
        report_matches(reference, static_cast<int32_t>(numerator), 1, bound, on_match, context);
}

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

void quotient_search(int32_t reference_numerator, int32_t reference_denominator, int32_t bound,
                     MatchCallback on_match, void *context)
{
    const float reference =
        static_cast<float>(reference_numerator) / static_cast<float>(reference_denominator);
    select_search_kernel(bound).search(reference, bound, on_match, context);
}

#if defined(__clang__)
#pragma float_control(pop)
#endif
