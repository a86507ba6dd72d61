// The x86-64 baseline kernels, the screen and the divisions: SSE2 is part of every x86-64 CPU, so
// it needs no target region.
#include "search_kernels.h"

#if QUOTIENT_SEARCH_X86
#include <immintrin.h>

#include "search_divisions.h"

namespace {

struct Sse2Lanes {
    using Vector = __m128i;
    static constexpr int32_t kWidth = 8;
    // Seven rows' residues and minima, the block's vector and a difference fill the sixteen xmm
    // registers.
    static constexpr int32_t kRows = 7;
    // SSE2's only 16-bit minimum is signed. Adding 0x8000 to every difference turns the unsigned
    // order into the signed one; the screen adds it once, to the residues of the numerators.
    static constexpr uint16_t kBias = 0x8000;
    // movemask takes one bit from each byte, two from each 16-bit lane.
    static constexpr int32_t kMaskBitsPerLane = 2;

    static Vector broadcast(uint16_t value) { return _mm_set1_epi16(static_cast<short>(value)); }
    static Vector load(const uint16_t *residues)
    {
        return _mm_load_si128(reinterpret_cast<const __m128i *>(residues));
    }
    static Vector subtract(Vector a, Vector b) { return _mm_sub_epi16(a, b); }
    static Vector minimum(Vector a, Vector b) { return _mm_min_epi16(a, b); }
    static uint32_t lanes_at_most(Vector values, Vector limit)
    {
        const uint32_t above = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpgt_epi16(values, limit)));
        return ~above & 0x5555u;
    }
    static bool any_at_most(Vector values, Vector limit) { return lanes_at_most(values, limit) != 0; }
};

// The 16-bit formats' lanes: four binary32 values.
struct Sse2Floats {
    using Vector = __m128;
    static constexpr int32_t kWidth = 4;

    static Vector broadcast(float value) { return _mm_set1_ps(value); }
    using Integers = __m128i;
    static Integers first_integers() { return _mm_setr_epi32(1, 2, 3, 4); }
    static Integers next_integers(Integers values) { return _mm_add_epi32(values, _mm_set1_epi32(kWidth)); }
    static Vector to_floats(Integers values) { return _mm_cvtepi32_ps(values); }
    static Integers integers_from(int32_t first)
    {
        return _mm_add_epi32(first_integers(), _mm_set1_epi32(first - 1));
    }
    static Vector load(const float *values) { return _mm_loadu_ps(values); }
    static void store(float *values, Vector v) { _mm_storeu_ps(values, v); }
    static Vector divide(Vector a, Vector b) { return _mm_div_ps(a, b); }
    template <int32_t Dropped> static Vector round_to_precision(Vector values)
    {
        const __m128i bits = _mm_castps_si128(values);
        const __m128i odd = _mm_and_si128(_mm_srli_epi32(bits, Dropped), _mm_set1_epi32(1));
        const __m128i sum = _mm_add_epi32(_mm_add_epi32(bits, _mm_set1_epi32((1 << (Dropped - 1)) - 1)), odd);
        return _mm_castsi128_ps(_mm_and_si128(sum, _mm_set1_epi32(-(1 << Dropped))));
    }
    static uint32_t lanes_between(Vector values, Vector lowest, Vector highest)
    {
        return static_cast<uint32_t>(
            _mm_movemask_ps(_mm_and_ps(_mm_cmpge_ps(values, lowest), _mm_cmple_ps(values, highest))));
    }
};

} // namespace

template <Format F>
int32_t search_sse2(double reference, int32_t bound, int32_t first_numerator, int32_t last_numerator,
                    MatchCallback on_match, void *context, SearchControl *control)
{
    return search_in_format<Sse2Lanes, Sse2Floats, F>(reference, bound, first_numerator, last_numerator,
                                                      on_match, context, control);
}
template int32_t search_sse2<Format::Binary16>(double, int32_t, int32_t, int32_t, MatchCallback, void *,
                                               SearchControl *);
template int32_t search_sse2<Format::Bfloat16>(double, int32_t, int32_t, int32_t, MatchCallback, void *,
                                               SearchControl *);
template int32_t search_sse2<Format::Binary32>(double, int32_t, int32_t, int32_t, MatchCallback, void *,
                                               SearchControl *);
template int32_t search_sse2<Format::Binary64>(double, int32_t, int32_t, int32_t, MatchCallback, void *,
                                               SearchControl *);

#endif
