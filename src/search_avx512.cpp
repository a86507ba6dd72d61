// The AVX-512 kernels. Everything between the target pragmas is compiled for AVX-512F, the shared
// search body included, so it is inlined into code of its own instruction set; the dispatcher
// calls in here only after the CPU has said it runs it.
#include "search_kernels.h"

#if QUOTIENT_SEARCH_X86
#include <immintrin.h>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f")
#endif

#include "search_tiles.h"

namespace {

struct Avx512Lanes {
    using Vector = __m512;
    static constexpr int32_t kWidth = 16;
    // Thirty-two zmm registers hold sixteen numerators beside the divisor and the temporaries, and
    // the masks go to general registers; sixteen rows measured faster than eight.
    static constexpr int32_t kRows = 16;
    // The refined kernel divides in five of its sixteen rows: the split that ran fastest.
    static constexpr int32_t kDividedRows = 5;
    // Whether half the refined rows start from the row before: it measured 3 % faster.
    static constexpr bool kStartFromRowBefore = true;
    static constexpr uint32_t kAllLanes = 0xFFFF;

    static Vector broadcast(float value) { return _mm512_set1_ps(value); }
    static Vector lane_offsets()
    {
        return _mm512_setr_ps(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    }
    static Vector add(Vector a, Vector b) { return _mm512_add_ps(a, b); }
    static Vector multiply(Vector a, Vector b) { return _mm512_mul_ps(a, b); }
    static Vector multiply_add(Vector a, Vector b, Vector c) { return _mm512_fmadd_ps(a, b, c); }
    static Vector negated_multiply_add(Vector a, Vector b, Vector c) { return _mm512_fnmadd_ps(a, b, c); }
    // The zero-masked form: GCC 12 takes the plain one's undefined pass-through for uninitialised.
    static Vector reciprocal_estimate(Vector a) { return _mm512_maskz_rcp14_ps(0xFFFF, a); }
    static Vector divide(Vector a, Vector b) { return _mm512_div_ps(a, b); }
    static uint32_t equal_mask(Vector a, Vector b) { return _mm512_cmp_ps_mask(a, b, _CMP_EQ_OQ); }
};

} // namespace

void search_avx512_divide(float reference, int32_t bound, MatchCallback on_match, void *context)
{
    search_tiles<Avx512Lanes, DividedQuotients<Avx512Lanes>>(reference, bound, on_match, context);
}

void search_avx512_refined(float reference, int32_t bound, MatchCallback on_match, void *context)
{
    search_tiles<Avx512Lanes, DividedAndRefinedQuotients<Avx512Lanes>>(reference, bound, on_match, context);
}

bool avx512_refined_matches_division(int32_t bound)
{
    return quotients_match_division<Avx512Lanes, DividedAndRefinedQuotients<Avx512Lanes>>(bound);
}

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif
