// The AVX2 screening kernel. Everything between the target pragmas is compiled for AVX2, the
// shared search body included, so it is inlined into code of its own instruction set; the
// dispatcher calls in here only after the CPU has said it runs it.
#include "search_kernels.h"

#if QUOTIENT_SEARCH_X86
#include <immintrin.h>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

#include "search_tiles.h"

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

} // namespace

int32_t search_avx2_screen(float reference, int32_t bound, int32_t first_numerator, int32_t last_numerator,
                           MatchCallback on_match, void *context, SearchControl *control)
{
    return screen_tiles<Avx2Lanes>(reference, bound, first_numerator, last_numerator, on_match, context,
                                   control);
}

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif
