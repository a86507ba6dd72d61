// The AVX2 screening kernel. Everything between the target pragmas is compiled for AVX2 and FMA,
// the shared search body included, so it is inlined into code of its own instruction set; the
// dispatcher calls in here only after the CPU has said it runs both.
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
    // Eight rows measured faster than 4, 5, 6, 10 or 12, though sixteen ymm registers then keep
    // some numerators in memory, loaded straight into the FMA that needs a copy of them anyway.
    static constexpr int32_t kRows = 8;
    static constexpr int32_t kBlockVectors = 512;

    static Vector broadcast(float value) { return _mm256_set1_ps(value); }
    static Vector lane_offsets() { return _mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7); }
    static Vector add(Vector a, Vector b) { return _mm256_add_ps(a, b); }
    static Vector negated_multiply_add(Vector a, Vector b, Vector c) { return _mm256_fnmadd_ps(a, b, c); }

    // The AND of the test values' bits: bit 30 stays set only while every |t| >= 2. One AND a
    // vector, where the smallest |t| would take two (clear the sign, then min).
    using Passes = __m256;
    static Passes no_passes() { return _mm256_castsi256_ps(_mm256_set1_epi32(-1)); }
    static Passes add_test(int32_t /*row*/, Passes bits, Vector tests) { return _mm256_and_ps(bits, tests); }
    static bool any_passed(Passes bits)
    {
        // Bit 30 shifted into the sign, which movemask gathers.
        const __m256i shifted = _mm256_slli_epi32(_mm256_castps_si256(bits), 1);
        return _mm256_movemask_ps(_mm256_castsi256_ps(shifted)) != 0xFF;
    }
};

} // namespace

void search_avx2_screen(float reference, int32_t bound, MatchCallback on_match, void *context)
{
    screen_tiles<Avx2Lanes>(reference, bound, on_match, context);
}

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif
