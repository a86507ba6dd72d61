// The AVX-512 screening kernel. Everything between the target pragmas is compiled for AVX-512F and
// BW, the shared search body included, so it is inlined into code of its own instruction set; the
// dispatcher calls in here only after the CPU has said it runs both.
#include "search_kernels.h"

#if QUOTIENT_SEARCH_X86
#include <immintrin.h>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f,avx512bw"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw")
#endif

#include "search_tiles.h"

namespace {

struct Avx512Lanes {
    using Vector = __m512i;
    static constexpr int32_t kWidth = 32;
    // Fourteen rows' residues and minima, the block's vector and a difference fill 30 of the
    // thirty-two zmm registers.
    static constexpr int32_t kRows = 14;
    static constexpr uint16_t kBias = 0;
    static constexpr int32_t kMaskBitsPerLane = 1;

    static Vector broadcast(uint16_t value) { return _mm512_set1_epi16(static_cast<short>(value)); }
    static Vector load(const uint16_t *residues) { return _mm512_load_si512(residues); }
    static Vector subtract(Vector a, Vector b) { return _mm512_sub_epi16(a, b); }
    static Vector minimum(Vector a, Vector b) { return _mm512_min_epu16(a, b); }
    static uint32_t lanes_at_most(Vector values, Vector limit)
    {
        return _mm512_cmple_epu16_mask(values, limit);
    }
    static bool any_at_most(Vector values, Vector limit) { return lanes_at_most(values, limit) != 0; }
};

} // namespace

int32_t search_avx512_screen(float reference, int32_t bound, int32_t first_numerator, int32_t last_numerator,
                             MatchCallback on_match, void *context, SearchControl *control)
{
    return screen_tiles<Avx512Lanes>(reference, bound, first_numerator, last_numerator, on_match, context,
                                     control);
}

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif
