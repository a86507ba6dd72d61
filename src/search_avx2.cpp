// The AVX2 kernels: the screen, and the 16-bit formats' divisions. Everything between the target
// pragmas is compiled for AVX2, the shared search body included, so it is inlined into code of its
// own instruction set; the dispatcher calls in here only after the CPU has said it runs it.
#include "search_kernels.h"

#if QUOTIENT_SEARCH_X86
#include <immintrin.h>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

#include "search_divisions.h"

namespace {

struct Avx2Lanes {
    using Vector = __m256i;
    static constexpr int32_t kWidth = 16;
    // Seven rows' residues and minima, the block's vector and a difference fill the sixteen ymm
    // registers.
    static constexpr int32_t kRows = 7;
    static constexpr uint16_t kBias = 0;
    // movemask takes one bit from each byte, two from each 16-bit lane.
    static constexpr int32_t kMaskBitsPerLane = 2;

    static Vector broadcast(uint16_t value) { return _mm256_set1_epi16(static_cast<short>(value)); }
    static Vector load(const uint16_t *residues)
    {
        return _mm256_load_si256(reinterpret_cast<const __m256i *>(residues));
    }
    static Vector subtract(Vector a, Vector b) { return _mm256_sub_epi16(a, b); }
    static Vector minimum(Vector a, Vector b) { return _mm256_min_epu16(a, b); }
    // A lane is at most the limit's when the smaller of the two is itself.
    static uint32_t lanes_at_most(Vector values, Vector limit)
    {
        const Vector at_most = _mm256_cmpeq_epi16(_mm256_min_epu16(values, limit), values);
        return static_cast<uint32_t>(_mm256_movemask_epi8(at_most)) & 0x55555555u;
    }
    static bool any_at_most(Vector values, Vector limit) { return lanes_at_most(values, limit) != 0; }
};

// The 16-bit formats' lanes: eight binary32 values.
struct Avx2Floats {
    using Vector = __m256;
    static constexpr int32_t kWidth = 8;

    static Vector broadcast(float value) { return _mm256_set1_ps(value); }
    using Integers = __m256i;
    static Integers first_integers() { return _mm256_setr_epi32(1, 2, 3, 4, 5, 6, 7, 8); }
    static Integers next_integers(Integers values)
    {
        return _mm256_add_epi32(values, _mm256_set1_epi32(kWidth));
    }
    static Vector to_floats(Integers values) { return _mm256_cvtepi32_ps(values); }
    static Integers integers_from(int32_t first)
    {
        return _mm256_add_epi32(first_integers(), _mm256_set1_epi32(first - 1));
    }
    static Vector load(const float *values) { return _mm256_loadu_ps(values); }
    static void store(float *values, Vector v) { _mm256_storeu_ps(values, v); }
    static Vector divide(Vector a, Vector b) { return _mm256_div_ps(a, b); }
    template <int32_t Dropped> static Vector round_to_precision(Vector values)
    {
        const __m256i bits = _mm256_castps_si256(values);
        const __m256i odd = _mm256_and_si256(_mm256_srli_epi32(bits, Dropped), _mm256_set1_epi32(1));
        const __m256i sum =
            _mm256_add_epi32(_mm256_add_epi32(bits, _mm256_set1_epi32((1 << (Dropped - 1)) - 1)), odd);
        return _mm256_castsi256_ps(_mm256_and_si256(sum, _mm256_set1_epi32(-(1 << Dropped))));
    }
    static uint32_t lanes_between(Vector values, Vector lowest, Vector highest)
    {
        const Vector inside = _mm256_and_ps(_mm256_cmp_ps(values, lowest, _CMP_GE_OQ),
                                            _mm256_cmp_ps(values, highest, _CMP_LE_OQ));
        return static_cast<uint32_t>(_mm256_movemask_ps(inside));
    }
};

} // namespace

template <Format F>
int32_t search_avx2(double reference, int32_t bound, int32_t first_numerator, int32_t last_numerator,
                    MatchCallback on_match, void *context, SearchControl *control)
{
    return search_in_format<Avx2Lanes, Avx2Floats, F>(reference, bound, first_numerator, last_numerator,
                                                      on_match, context, control);
}
template int32_t search_avx2<Format::Binary16>(double, int32_t, int32_t, int32_t, MatchCallback, void *,
                                               SearchControl *);
template int32_t search_avx2<Format::Bfloat16>(double, int32_t, int32_t, int32_t, MatchCallback, void *,
                                               SearchControl *);
template int32_t search_avx2<Format::Binary32>(double, int32_t, int32_t, int32_t, MatchCallback, void *,
                                               SearchControl *);
template int32_t search_avx2<Format::Binary64>(double, int32_t, int32_t, int32_t, MatchCallback, void *,
                                               SearchControl *);

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif
