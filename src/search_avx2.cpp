// The AVX2 kernels. Everything between the target pragmas is compiled for AVX2 and FMA, the shared
// search body included, so it is inlined into code of its own instruction set; the dispatcher
// calls in here only after the CPU has said it runs both.
#include "search_kernels.h"

#if QUOTIENT_SEARCH_X86
#include <immintrin.h>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,fma"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,fma")
#endif

#include "search_tiles.h"

namespace {

struct Avx2Lanes {
    using Vector = __m256;
    static constexpr int32_t kWidth = 8;
    // Sixteen ymm registers: eight numerators leave room for the divisor and the temporaries.
    static constexpr int32_t kRows = 8;
    // The refined kernel divides in three of its eight rows: the split that ran fastest.
    static constexpr int32_t kDividedRows = 3;
    // Whether half the refined rows start from the row before: with AVX2 it measured about 10 %
    // slower, so none do.
    static constexpr bool kStartFromRowBefore = false;
    static constexpr uint32_t kAllLanes = 0xFF;

    static Vector broadcast(float value) { return _mm256_set1_ps(value); }
    static Vector lane_offsets() { return _mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7); }
    static Vector add(Vector a, Vector b) { return _mm256_add_ps(a, b); }
    static Vector multiply(Vector a, Vector b) { return _mm256_mul_ps(a, b); }
    static Vector multiply_add(Vector a, Vector b, Vector c) { return _mm256_fmadd_ps(a, b, c); }
    static Vector negated_multiply_add(Vector a, Vector b, Vector c) { return _mm256_fnmadd_ps(a, b, c); }
    static Vector reciprocal_estimate(Vector a) { return _mm256_rcp_ps(a); }
    static Vector divide(Vector a, Vector b) { return _mm256_div_ps(a, b); }
    static uint32_t equal_mask(Vector a, Vector b)
    {
        return static_cast<uint32_t>(_mm256_movemask_ps(_mm256_cmp_ps(a, b, _CMP_EQ_OQ)));
    }
};

} // namespace

void search_avx2_divide(float reference, int32_t bound, MatchCallback on_match, void *context)
{
    search_tiles<Avx2Lanes, DividedQuotients<Avx2Lanes>>(reference, bound, on_match, context);
}

void search_avx2_refined(float reference, int32_t bound, MatchCallback on_match, void *context)
{
    search_tiles<Avx2Lanes, DividedAndRefinedQuotients<Avx2Lanes>>(reference, bound, on_match, context);
}

bool avx2_refined_matches_division(int32_t bound)
{
    return quotients_match_division<Avx2Lanes, DividedAndRefinedQuotients<Avx2Lanes>>(bound);
}

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif
