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
    // Twelve numerators and what twelve rows keep fit the thirty-two zmm registers with the rest;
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

    // What a row keeps is a vector whose bit 30 stays set in a lane only while every |t| there
    // was >= 2. Most rows keep the smallest |t|, folding each vector in with one vrangeps (the
    // operand of smaller magnitude, imm8 bits 1:0 = 10, its sign cleared, bits 3:2 = 10), which
    // has bit 30 clear exactly when it is below 2. Every fourth row keeps the AND of the bits
    // instead. Both take one instruction, but they share the FMA's units differently: on Zen 4
    // this mix ran about 10 % faster than vrangeps alone, and faster than an AND in every
    // second, third or sixth row, or in all of them.
    static constexpr int32_t kRowsPerAnd = 4;
    using Passes = __m512;
    static Passes no_passes() { return _mm512_set1_ps(FLT_MAX); } // bit 30 set, and above any |t|
    static Passes add_test(int32_t row, Passes kept, Vector tests)
    {
        if (row % kRowsPerAnd == kRowsPerAnd - 1)
            return _mm512_castsi512_ps(
                _mm512_and_si512(_mm512_castps_si512(kept), _mm512_castps_si512(tests)));
        return _mm512_range_ps(kept, tests, 0x0A);
    }
    static bool any_passed(Passes kept)
    {
        return _mm512_test_epi32_mask(_mm512_castps_si512(kept), _mm512_set1_epi32(1 << 30)) != 0xFFFF;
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
