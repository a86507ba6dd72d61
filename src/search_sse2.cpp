// The x86-64 baseline kernel: SSE2 is part of every x86-64 CPU, so it needs no target region. It has
// no FMA, so it divides every pair.
#include "search_kernels.h"

#if QUOTIENT_SEARCH_X86
#include <immintrin.h>

#include "search_tiles.h"

namespace {

struct Sse2Lanes {
    using Vector = __m128;
    static constexpr int32_t kWidth = 4;
    static constexpr int32_t kRows = 4;

    static Vector broadcast(float value) { return _mm_set1_ps(value); }
    static Vector lane_offsets() { return _mm_setr_ps(0, 1, 2, 3); }
    static Vector add(Vector a, Vector b) { return _mm_add_ps(a, b); }
    static Vector divide(Vector a, Vector b) { return _mm_div_ps(a, b); }
    static bool any_equal(Vector a, Vector b) { return _mm_movemask_ps(_mm_cmpeq_ps(a, b)) != 0; }
};

} // namespace

void search_sse2_divide(float reference, int32_t bound, MatchCallback on_match, void *context)
{
    divide_tiles<Sse2Lanes>(reference, bound, on_match, context);
}

#endif
