// The x86-64 baseline kernel: SSE2 is part of every x86-64 CPU, so it needs no target region.
#include "search_kernels.h"

#if QUOTIENT_SEARCH_X86
#include <immintrin.h>

#include "search_tiles.h"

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

} // namespace

int32_t search_sse2_screen(float reference, int32_t bound, int32_t first_numerator, int32_t last_numerator,
                           MatchCallback on_match, void *context, SearchControl *control)
{
    return screen_tiles<Sse2Lanes>(reference, bound, first_numerator, last_numerator, on_match, context,
                                   control);
}

#endif
