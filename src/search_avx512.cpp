// The AVX-512 kernels, the screen and the divisions. Everything between the target pragmas is
// compiled for AVX-512F and BW, the shared search body included, so it is inlined into code of its
// own instruction set; the dispatcher calls in here only after the CPU has said it runs both.
#include "search_kernels.h"

#if QUOTIENT_SEARCH_X86
#include <immintrin.h>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f,avx512bw"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw")
#endif

#include "search_divisions.h"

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

// The 16-bit formats' lanes: sixteen binary32 values.
struct Avx512Floats {
    using Vector = __m512;
    static constexpr int32_t kWidth = 16;

    static Vector broadcast(float value) { return _mm512_set1_ps(value); }
    using Integers = __m512i;
    static Integers first_integers()
    {
        return _mm512_setr_epi32(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    }
    static Integers next_integers(Integers values)
    {
        return _mm512_add_epi32(values, _mm512_set1_epi32(kWidth));
    }
    // Through a full mask, as GCC 12's plain conversion reads an undefined vector it then warns of.
    static Vector to_floats(Integers values) { return _mm512_maskz_cvtepi32_ps(0xFFFF, values); }
    static Integers integers_from(int32_t first)
    {
        return _mm512_add_epi32(first_integers(), _mm512_set1_epi32(first - 1));
    }
    static Vector load(const float *values) { return _mm512_loadu_ps(values); }
    static void store(float *values, Vector v) { _mm512_storeu_ps(values, v); }
    static Vector divide(Vector a, Vector b) { return _mm512_div_ps(a, b); }
    template <int32_t Dropped> static Vector round_to_precision(Vector values)
    {
        const __m512i bits = _mm512_castps_si512(values);
        // The shift through a full mask, as GCC 12's plain one reads an undefined vector it then
        // warns of.
        const __m512i odd =
            _mm512_and_si512(_mm512_maskz_srli_epi32(0xFFFF, bits, Dropped), _mm512_set1_epi32(1));
        const __m512i sum =
            _mm512_add_epi32(_mm512_add_epi32(bits, _mm512_set1_epi32((1 << (Dropped - 1)) - 1)), odd);
        return _mm512_castsi512_ps(_mm512_and_si512(sum, _mm512_set1_epi32(-(1 << Dropped))));
    }
    static uint32_t lanes_between(Vector values, Vector lowest, Vector highest)
    {
        return _mm512_mask_cmp_ps_mask(_mm512_cmp_ps_mask(values, lowest, _CMP_GE_OQ), values, highest,
                                       _CMP_LE_OQ);
    }
};

} // namespace

template <Format F>
int32_t search_avx512(double reference, int32_t bound, int32_t first_numerator, int32_t last_numerator,
                      MatchCallback on_match, void *context, SearchControl *control)
{
    return search_in_format<Avx512Lanes, Avx512Floats, F>(reference, bound, first_numerator, last_numerator,
                                                          on_match, context, control);
}
template int32_t search_avx512<Format::Binary16>(double, int32_t, int32_t, int32_t, MatchCallback, void *,
                                                 SearchControl *);
template int32_t search_avx512<Format::Bfloat16>(double, int32_t, int32_t, int32_t, MatchCallback, void *,
                                                 SearchControl *);
template int32_t search_avx512<Format::Binary32>(double, int32_t, int32_t, int32_t, MatchCallback, void *,
                                                 SearchControl *);
template int32_t search_avx512<Format::Binary64>(double, int32_t, int32_t, int32_t, MatchCallback, void *,
                                                 SearchControl *);

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif
