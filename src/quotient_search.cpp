// The search's entry point: the reference quotient, the plain scalar search every kernel reports
// through, and the choice of kernel.
#include "quotient_search.h"

#include <array>

#include "search_kernels.h"

void report_row_matches(float reference, int32_t numerator, int32_t bound, MatchCallback on_match,
                        void *context)
{
    const float dividend = static_cast<float>(numerator);
    // A 64-bit counter, so that a bound of INT32_MAX ends the loop instead of overflowing it.
    for (int64_t denominator = 1; denominator <= bound; ++denominator)
        if (dividend / static_cast<float>(denominator) == reference)
            on_match(context, numerator, static_cast<int32_t>(denominator));
}

namespace {

// The two loops as written: every platform has it, and it has no limit on the bound.
void search_scalar(float reference, int32_t bound, MatchCallback on_match, void *context)
{
    for (int64_t numerator = 1; numerator <= bound; ++numerator)
        report_row_matches(reference, static_cast<int32_t>(numerator), bound, on_match, context);
}

bool always()
{
    return true;
}

// Beyond 2^24 not every integer is a binary32 value, and the vector kernels build their
// denominators in binary32.
constexpr int32_t kExactIntegerBound = 1 << 24;

#if QUOTIENT_SEARCH_X86
// libgcc's answers include whether the operating system saves the vector registers.
bool cpu_has_avx2_fma()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

bool cpu_has_avx512f()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f");
}
#endif

// Fastest first, as measured by bench/run on an AMD Zen 4: the refined kernels beat the divider,
// AVX-512 ahead of AVX2 by 5 to 10 %. The two dividing ones measured equal there (the divider's
// throughput per lane is the same), and the narrower one goes first, as some Intel CPUs lower
// their clock for AVX-512.
constexpr std::array kKernels = {
#if QUOTIENT_SEARCH_X86
    SearchKernel{"avx512-refined", cpu_has_avx512f, kRefinedQuotientMaxBound, search_avx512_refined,
                 avx512_refined_matches_division},
    SearchKernel{"avx2-refined", cpu_has_avx2_fma, kRefinedQuotientMaxBound, search_avx2_refined,
                 avx2_refined_matches_division},
    SearchKernel{"avx2-divide", cpu_has_avx2_fma, kExactIntegerBound, search_avx2_divide, nullptr},
    SearchKernel{"avx512-divide", cpu_has_avx512f, kExactIntegerBound, search_avx512_divide, nullptr},
    SearchKernel{"sse2-divide", always, kExactIntegerBound, search_sse2_divide, nullptr},
#endif
    SearchKernel{"scalar", always, INT32_MAX, search_scalar, nullptr},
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
