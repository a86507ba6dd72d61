// The WebAssembly kernels, the screen and the divisions, on the 128-bit SIMD every browser that
// runs the page has. It is part of the module's instruction set when built with -msimd128, so it
// needs no check at run time: an engine without SIMD refuses the whole module as it loads.
#include "search_kernels.h"

#if QUOTIENT_SEARCH_WASM_SIMD
#include <wasm_simd128.h>

#include "search_divisions.h"

namespace {

struct WasmLanes {
    using Vector = v128_t;
    static constexpr int32_t kWidth = 8;
    // Six rows, one fewer than SSE2 keeps in the sixteen xmm registers: V8 compiles these
    // instructions with a register of its own to spare, and with seven rows it spilled, so that
    // the program's question took 0.54 s under Node against 0.19 s with six.
    static constexpr int32_t kRows = 6;
    // i16x8.min_u is the unsigned minimum itself: no bias.
    static constexpr uint16_t kBias = 0;
    // i16x8.bitmask gives one bit for each lane.
    static constexpr int32_t kMaskBitsPerLane = 1;

    static Vector broadcast(uint16_t value) { return wasm_u16x8_splat(value); }
    static Vector load(const uint16_t *residues) { return wasm_v128_load(residues); }
    static Vector subtract(Vector a, Vector b) { return wasm_i16x8_sub(a, b); }
    static Vector minimum(Vector a, Vector b) { return wasm_u16x8_min(a, b); }
    static uint32_t lanes_at_most(Vector values, Vector limit)
    {
        return wasm_i16x8_bitmask(wasm_u16x8_le(values, limit));
    }
    static bool any_at_most(Vector values, Vector limit)
    {
        return wasm_v128_any_true(wasm_u16x8_le(values, limit));
    }
};

// The 16-bit formats' lanes: four binary32 values.
struct WasmFloats {
    using Vector = v128_t;
    static constexpr int32_t kWidth = 4;

    static Vector broadcast(float value) { return wasm_f32x4_splat(value); }
    using Integers = v128_t;
    static Integers first_integers() { return wasm_i32x4_make(1, 2, 3, 4); }
    static Integers next_integers(Integers values)
    {
        return wasm_i32x4_add(values, wasm_i32x4_splat(kWidth));
    }
    static Vector to_floats(Integers values) { return wasm_f32x4_convert_i32x4(values); }
    static Integers integers_from(int32_t first)
    {
        return wasm_i32x4_add(first_integers(), wasm_i32x4_splat(first - 1));
    }
    static Vector load(const float *values) { return wasm_v128_load(values); }
    static void store(float *values, Vector v) { wasm_v128_store(values, v); }
    static Vector divide(Vector a, Vector b) { return wasm_f32x4_div(a, b); }
    template <int32_t Dropped> static Vector round_to_precision(Vector values)
    {
        const Vector odd = wasm_v128_and(wasm_u32x4_shr(values, Dropped), wasm_u32x4_splat(1));
        const Vector sum =
            wasm_i32x4_add(wasm_i32x4_add(values, wasm_u32x4_splat((1u << (Dropped - 1)) - 1)), odd);
        return wasm_v128_and(sum, wasm_u32x4_splat(~((1u << Dropped) - 1)));
    }
    static uint32_t lanes_between(Vector values, Vector lowest, Vector highest)
    {
        return wasm_i32x4_bitmask(
            wasm_v128_and(wasm_f32x4_ge(values, lowest), wasm_f32x4_le(values, highest)));
    }
};

} // namespace

template <Format F>
int32_t search_wasm(double reference, int32_t bound, int32_t first_numerator, int32_t last_numerator,
                    MatchCallback on_match, void *context, SearchControl *control)
{
    return search_in_format<WasmLanes, WasmFloats, F>(reference, bound, first_numerator, last_numerator,
                                                      on_match, context, control);
}
template int32_t search_wasm<Format::Binary16>(double, int32_t, int32_t, int32_t, MatchCallback, void *,
                                               SearchControl *);
template int32_t search_wasm<Format::Bfloat16>(double, int32_t, int32_t, int32_t, MatchCallback, void *,
                                               SearchControl *);
template int32_t search_wasm<Format::Binary32>(double, int32_t, int32_t, int32_t, MatchCallback, void *,
                                               SearchControl *);
template int32_t search_wasm<Format::Binary64>(double, int32_t, int32_t, int32_t, MatchCallback, void *,
                                               SearchControl *);

#endif
