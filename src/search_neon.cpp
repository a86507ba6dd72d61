// The AArch64 screening kernel. NEON is part of every AArch64 CPU, so it needs no target region
// and no check at run time.
#include "search_kernels.h"

#if QUOTIENT_SEARCH_NEON
#include <arm_neon.h>

#include "search_tiles.h"

namespace {

struct NeonLanes {
    using Vector = float32x4_t;
    static constexpr int32_t kWidth = 4;
    // Thirty-two registers: twelve numerators and twelve running ANDs leave room for the rest.
    static constexpr int32_t kRows = 12;
    static constexpr int32_t kBlockVectors = 1024;

    static Vector broadcast(float value) { return vdupq_n_f32(value); }
    static Vector lane_offsets()
    {
        const float offsets[kWidth] = {0, 1, 2, 3};
        return vld1q_f32(offsets);
    }
    static Vector add(Vector a, Vector b) { return vaddq_f32(a, b); }
    // FMLS: c - a * b, fused (GCC emits it as an FMLA by -a, the same single rounding). It
    // overwrites its addend, so each row's numerators are copied first.
    static Vector negated_multiply_add(Vector a, Vector b, Vector c) { return vfmsq_f32(c, a, b); }

    // The AND of the test values' bits: one AND a vector, where the smallest |t| would take two
    // (FABS, then FMIN). So every four pairs cost an FMLS, an AND and a register copy, and each
    // vector of denominators four more (its add and the loop's): 40 instructions for 48 pairs.
    using Passes = uint32x4_t;
    static Passes no_passes() { return vdupq_n_u32(0xFFFFFFFF); }
    static Passes add_test(int32_t /*row*/, Passes bits, Vector tests)
    {
        return vandq_u32(bits, vreinterpretq_u32_f32(tests));
    }
    static bool any_passed(Passes bits) { return vminvq_u32(vandq_u32(bits, vdupq_n_u32(1u << 30))) == 0; }
};

} // namespace

void search_neon_screen(float reference, int32_t bound, MatchCallback on_match, void *context)
{
    screen_tiles<NeonLanes>(reference, bound, on_match, context);
}

#endif
