// The AArch64 kernels, the screen and the divisions. NEON is part of every AArch64 CPU, so it needs
// no target region and no check at run time.
#include "search_kernels.h"

#if QUOTIENT_SEARCH_NEON
#include <arm_neon.h>

#include "search_divisions.h"

namespace {

struct NeonLanes {
    using Vector = uint16x8_t;
    static constexpr int32_t kWidth = 8;
    // Ten rows: GCC and Clang both schedule a row's subtract well ahead of its minimum, and with
    // more rows the differences in flight no longer fit the thirty-two registers (with twelve or
    // fourteen, rows' residues were reloaded from the stack). So every eight pairs cost a SUB and
    // a UMIN, and each vector of numerators a load and the loop's two instructions: 23
    // instructions for 80 pairs.
    static constexpr int32_t kRows = 10;
    static constexpr uint16_t kBias = 0;
    static constexpr int32_t kMaskBitsPerLane = 1;

    static Vector broadcast(uint16_t value) { return vdupq_n_u16(value); }
    static Vector load(const uint16_t *residues) { return vld1q_u16(residues); }
    static Vector subtract(Vector a, Vector b) { return vsubq_u16(a, b); }
    static Vector minimum(Vector a, Vector b) { return vminq_u16(a, b); }
    // NEON has no movemask: each lane that passed keeps its own bit, and the lanes are summed.
    static uint32_t lanes_at_most(Vector values, Vector limit)
    {
        const uint16_t bits[kWidth] = {1, 2, 4, 8, 16, 32, 64, 128};
        return vaddvq_u16(vandq_u16(vcleq_u16(values, limit), vld1q_u16(bits)));
    }
    static bool any_at_most(Vector values, Vector limit) { return vmaxvq_u16(vcleq_u16(values, limit)) != 0; }
};

// The 16-bit formats' lanes: four binary32 values.
struct NeonFloats {
    using Vector = float32x4_t;
    static constexpr int32_t kWidth = 4;

    static Vector broadcast(float value) { return vdupq_n_f32(value); }
    using Integers = uint32x4_t;
    static Integers first_integers()
    {
        const uint32_t first[kWidth] = {1, 2, 3, 4};
        return vld1q_u32(first);
    }
    static Integers next_integers(Integers values) { return vaddq_u32(values, vdupq_n_u32(kWidth)); }
    static Vector to_floats(Integers values) { return vcvtq_f32_u32(values); }
    static Integers integers_from(int32_t first)
    {
        return vaddq_u32(first_integers(), vdupq_n_u32(static_cast<uint32_t>(first - 1)));
    }
    static Vector load(const float *values) { return vld1q_f32(values); }
    static void store(float *values, Vector v) { vst1q_f32(values, v); }
    static Vector divide(Vector a, Vector b) { return vdivq_f32(a, b); }
    template <int32_t Dropped> static Vector round_to_precision(Vector values)
    {
        const uint32x4_t bits = vreinterpretq_u32_f32(values);
        const uint32x4_t odd = vandq_u32(vshrq_n_u32(bits, Dropped), vdupq_n_u32(1));
        const uint32x4_t sum = vaddq_u32(vaddq_u32(bits, vdupq_n_u32((1u << (Dropped - 1)) - 1)), odd);
        return vreinterpretq_f32_u32(vandq_u32(sum, vdupq_n_u32(~((1u << Dropped) - 1))));
    }
    static uint32_t lanes_between(Vector values, Vector lowest, Vector highest)
    {
        const uint32_t bits[kWidth] = {1, 2, 4, 8};
        const uint32x4_t inside = vandq_u32(vcgeq_f32(values, lowest), vcleq_f32(values, highest));
        return vaddvq_u32(vandq_u32(inside, vld1q_u32(bits)));
    }
};

} // namespace

template <Format F>
int32_t search_neon(double reference, int32_t bound, int32_t first_numerator, int32_t last_numerator,
                    MatchCallback on_match, void *context, SearchControl *control)
{
    return search_in_format<NeonLanes, NeonFloats, F>(reference, bound, first_numerator, last_numerator,
                                                      on_match, context, control);
}
template int32_t search_neon<Format::Binary16>(double, int32_t, int32_t, int32_t, MatchCallback, void *,
                                               SearchControl *);
template int32_t search_neon<Format::Bfloat16>(double, int32_t, int32_t, int32_t, MatchCallback, void *,
                                               SearchControl *);
template int32_t search_neon<Format::Binary32>(double, int32_t, int32_t, int32_t, MatchCallback, void *,
                                               SearchControl *);
template int32_t search_neon<Format::Binary64>(double, int32_t, int32_t, int32_t, MatchCallback, void *,
                                               SearchControl *);

#endif
