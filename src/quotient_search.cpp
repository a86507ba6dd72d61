// The search's entry point: the reference quotient, the scalar division every kernel reports
// through, and the choice of kernel.
#include "quotient_search.h"

#include <array>
#include <bit>

#include "search_kernels.h"

void report_matches(float reference, int32_t numerator, int32_t first_denominator, int32_t last_denominator,
                    MatchCallback on_match, void *context)
{
    const float dividend = static_cast<float>(numerator);
    // A 64-bit counter, so that a bound of INT32_MAX ends the loop instead of overflowing it.
    for (int64_t denominator = first_denominator; denominator <= last_denominator; ++denominator)
        if (dividend / static_cast<float>(denominator) == reference)
            on_match(context, numerator, static_cast<int32_t>(denominator));
}

float screen_half_spacing(float reference)
{
    // The biased exponent E gives q = m * 2^(E - 150) with a 24-bit m, so U = 2^(E - 151). The
    // screen's scaled numerators stay finite for U >= 2^-102 (E >= 49, q >= 2^-78), and its scale
    // 1 / (U * 2^k) stays a normal binary32 value, with room to spare, for q < 2^101 (E <= 227).
    const uint32_t biased_exponent = std::bit_cast<uint32_t>(reference) >> 23;
    if (biased_exponent < 49 || biased_exponent > 227)
        return 0.0f;
    return std::bit_cast<float>((biased_exponent - 24) << 23);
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
bool cpu_has_avx2_fma()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

// The screen's running minimum (vrangeps) is an AVX-512DQ instruction.
bool cpu_has_avx512f_dq()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq");
}
#endif

// Fastest first, as bench/run measures them: the screens run at the speed of the FMA units, the
// x86-64 baseline SSE2 has no FMA and divides, AArch64 always has its NEON screen, and the scalar
// loops are there for every CPU and every bound.
constexpr std::array kKernels = {
#if QUOTIENT_SEARCH_X86
    SearchKernel{"avx512-screen", cpu_has_avx512f_dq, kScreenMaxBound, true, search_avx512_screen},
    SearchKernel{"avx2-screen", cpu_has_avx2_fma, kScreenMaxBound, true, search_avx2_screen},
    SearchKernel{"sse2-divide", always, kScreenMaxBound, false, search_sse2_divide},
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
