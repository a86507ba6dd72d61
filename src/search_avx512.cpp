// The AVX-512 screening kernel. Everything between the target pragmas is compiled for AVX-512F and
// DQ, the shared search body included, so it is inlined into code of its own instruction set; the
// dispatcher calls in here only after the CPU has said it runs both.
#include "search_kernels.h"

#if QUOTIENT_SEARCH_X86
#include <immintrin.h>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f,avx512dq"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f,avx512dq")
#endif

#include "search_tiles.h"

namespace {

struct Avx512Lanes {
    using Vector = __m512;
    static constexpr int32_t kWidth = 16;
    // Twelve numerators and twelve running minima fit the thirty-two zmm registers with the rest;
    // twelve measured faster than eight or sixteen.
    static constexpr int32_t kRows = 12;
    static constexpr int32_t kBlockVectors = 512;

    static Vector broadcast(float value) { return _mm512_set1_ps(value); }
    static Vector lane_offsets()
    {
        return _mm512_setr_ps(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    }
    static Vector add(Vector a, Vector b) { return _mm512_add_ps(a, b); }
    static Vector negated_multiply_add(Vector a, Vector b, Vector c) { return _mm512_fnmadd_ps(a, b, c); }

    // The smallest |t| so far. vrangeps folds one in with a single instruction: the operand of
    // smaller magnitude (imm8 bits 1:0 = 10) with its sign cleared (bits 3:2 = 10). It measured
    // faster here than an AND of the bits, even three at a time with vpternlogd.
    using Passes = __m512;
    static Passes no_passes() { return _mm512_set1_ps(FLT_MAX); }
    static Passes add_test(Passes smallest, Vector tests) { return _mm512_range_ps(smallest, tests, 0x0A); }
    static bool any_passed(Passes smallest)
    {
        return _mm512_cmp_ps_mask(smallest, _mm512_set1_ps(2.0f), _CMP_LT_OQ) != 0;
    }
};

} // namespace

void search_avx512_screen(float reference, int32_t bound, MatchCallback on_match, void *context)
{
    screen_tiles<Avx512Lanes>(reference, bound, on_match, context);
}

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif
