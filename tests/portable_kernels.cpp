// Lanes of plain arrays, with the meaning every kernel's lanes have (search_tiles.h): subtraction
// mod 2^16, a minimum in the kernel's order, and masks with kMaskBitsPerLane bits a lane; and
// binary32 lanes with the meaning of the 16-bit formats' (search_divisions.h).
#include "portable_kernels.h"

#include <array>
#include <bit>
#include <cstdint>

#include "search_kernels.h"
#include "search_tiles.h"
#include "search_divisions.h"

namespace {

// Width lanes, Rows rows. A bias of 0x8000 orders the lanes as SSE2's signed minimum does, and so
// does every comparison; with no bias they are unsigned.
template <int32_t Width, int32_t Rows, uint16_t Bias, int32_t MaskBitsPerLane> struct PortableLanes {
    using Vector = std::array<uint16_t, Width>;
    static constexpr int32_t kWidth = Width;
    static constexpr int32_t kRows = Rows;
    static constexpr uint16_t kBias = Bias;
    static constexpr int32_t kMaskBitsPerLane = MaskBitsPerLane;
    static_assert(Width * MaskBitsPerLane <= 32, "a lane mask fits 32 bits");

    // The lane's place in the kernel's order: its value, or with the bias its signed value.
    static int32_t ordered(uint16_t lane) { return Bias == 0 ? lane : static_cast<int16_t>(lane); }

    static Vector broadcast(uint16_t value)
    {
        Vector v;
        v.fill(value);
        return v;
    }
    static Vector load(const uint16_t *residues)
    {
        Vector v;
        for (size_t lane = 0; lane < Width; ++lane)
            v[lane] = residues[lane];
        return v;
    }
    static Vector subtract(const Vector &a, const Vector &b)
    {
        Vector v;
        for (size_t lane = 0; lane < Width; ++lane)
            v[lane] = static_cast<uint16_t>(a[lane] - b[lane]);
        return v;
    }
    static Vector minimum(const Vector &a, const Vector &b)
    {
        Vector v;
        for (size_t lane = 0; lane < Width; ++lane)
            v[lane] = ordered(a[lane]) <= ordered(b[lane]) ? a[lane] : b[lane];
        return v;
    }
    static uint32_t lanes_at_most(const Vector &values, const Vector &limit)
    {
        uint32_t mask = 0;
        for (size_t lane = 0; lane < Width; ++lane)
            if (ordered(values[lane]) <= ordered(limit[lane]))
                mask |= uint32_t{1} << (lane * MaskBitsPerLane);
        return mask;
    }
    static bool any_at_most(const Vector &values, const Vector &limit)
    {
        return lanes_at_most(values, limit) != 0;
    }
};

// Width binary32 lanes, each divided and rounded on its own, as IEEE's vector instructions do.
template <int32_t Width> struct PortableFloats {
    using Vector = std::array<float, Width>;
    static constexpr int32_t kWidth = Width;

    static Vector broadcast(float value)
    {
        Vector v;
        v.fill(value);
        return v;
    }
    using Integers = std::array<int32_t, Width>;
    static Integers integers_from(int32_t first)
    {
        Integers v;
        for (size_t lane = 0; lane < Width; ++lane)
            v[lane] = first + static_cast<int32_t>(lane);
        return v;
    }
    static Integers first_integers() { return integers_from(1); }
    static Integers next_integers(const Integers &values)
    {
        Integers v;
        for (size_t lane = 0; lane < Width; ++lane)
            v[lane] = values[lane] + Width;
        return v;
    }
    static Vector to_floats(const Integers &values)
    {
        Vector v;
        for (size_t lane = 0; lane < Width; ++lane)
            v[lane] = static_cast<float>(values[lane]);
        return v;
    }
    static Vector load(const float *values)
    {
        Vector v;
        for (size_t lane = 0; lane < Width; ++lane)
            v[lane] = values[lane];
        return v;
    }
    // Not inlined: GCC 12 at -O3 vectorizes the loop that fills the denominators' table from these
    // arrays wrongly, taking the second half of each vector's lanes from the first (Clang, and
    // GCC at -O2, do not); the native lanes' intrinsics are not vectorized again.
    [[gnu::noinline]] static void store(float *values, const Vector &v)
    {
        for (size_t lane = 0; lane < Width; ++lane)
            values[lane] = v[lane];
    }
    static Vector divide(const Vector &a, const Vector &b)
    {
        Vector v;
        for (size_t lane = 0; lane < Width; ++lane)
            v[lane] = a[lane] / b[lane];
        return v;
    }
    // On the bits, as the native kernels round: half the last kept bit's weight added, less one
    // unless that bit is odd, and the dropped bits cleared.
    template <int32_t Dropped> static Vector round_to_precision(const Vector &values)
    {
        Vector v;
        for (size_t lane = 0; lane < Width; ++lane) {
            const uint32_t bits = std::bit_cast<uint32_t>(values[lane]);
            const uint32_t odd = bits >> Dropped & 1;
            v[lane] = std::bit_cast<float>((bits + (uint32_t{1} << (Dropped - 1)) - 1 + odd) &
                                           ~((uint32_t{1} << Dropped) - 1));
        }
        return v;
    }
    static uint32_t lanes_between(const Vector &values, const Vector &lowest, const Vector &highest)
    {
        uint32_t mask = 0;
        for (size_t lane = 0; lane < Width; ++lane)
            if (values[lane] >= lowest[lane] && values[lane] <= highest[lane])
                mask |= uint32_t{1} << lane;
        return mask;
    }
};

template <typename Lanes>
int32_t search_portable(double reference, int32_t bound, int32_t first_numerator, int32_t last_numerator,
                        MatchCallback on_match, void *context, SearchControl *control)
{
    return screen_tiles<Lanes>(static_cast<float>(reference), bound, first_numerator, last_numerator, on_match,
                               context, control);
}

#if QUOTIENT_SEARCH_BINARY64_SCREEN
template <typename Lanes>
int32_t search_portable_binary64(double reference, int32_t bound, int32_t first_numerator, int32_t last_numerator,
                                 MatchCallback on_match, void *context, SearchControl *control)
{
    return screen_tiles<Lanes>(reference, bound, first_numerator, last_numerator, on_match, context, control);
}
#endif

template <int32_t Width, Format F>
int32_t search_portable_divisions(double reference, int32_t bound, int32_t first_numerator,
                                  int32_t last_numerator, MatchCallback on_match, void *context,
                                  SearchControl *control)
{
    return divide_rows<PortableFloats<Width>, F>(reference, bound, first_numerator, last_numerator, on_match,
                                                 context, control);
}

bool always()
{
    return true;
}

// As the native kernels have them: AVX-512 one mask bit a lane, AVX2 and SSE2 two (movemask's
// bytes), NEON one, and WebAssembly's SIMD (8 lanes, 6 rows, unsigned, one bit a lane).
constexpr std::array kPortableKernels = {
    SearchKernel{"portable-32x14", always, kScreenMaxBound, true,
                 search_portable<PortableLanes<32, 14, 0, 1>>},
    SearchKernel{"portable-16x7", always, kScreenMaxBound, true, search_portable<PortableLanes<16, 7, 0, 2>>},
    SearchKernel{"portable-8x7-biased", always, kScreenMaxBound, true,
                 search_portable<PortableLanes<8, 7, 0x8000, 2>>},
    SearchKernel{"portable-8x10", always, kScreenMaxBound, true, search_portable<PortableLanes<8, 10, 0, 1>>},
    SearchKernel{"portable-8x6", always, kScreenMaxBound, true, search_portable<PortableLanes<8, 6, 0, 1>>},
};

// binary64's screen covers every bound, as the native ones do.
#if QUOTIENT_SEARCH_BINARY64_SCREEN
constexpr std::array kPortableBinary64Kernels = {
    SearchKernel{"portable-32x14", always, INT32_MAX, true,
                 search_portable_binary64<PortableLanes<32, 14, 0, 1>>, Format::Binary64},
    SearchKernel{"portable-16x7", always, INT32_MAX, true, search_portable_binary64<PortableLanes<16, 7, 0, 2>>,
                 Format::Binary64},
    SearchKernel{"portable-8x7-biased", always, INT32_MAX, true,
                 search_portable_binary64<PortableLanes<8, 7, 0x8000, 2>>, Format::Binary64},
    SearchKernel{"portable-8x10", always, INT32_MAX, true, search_portable_binary64<PortableLanes<8, 10, 0, 1>>,
                 Format::Binary64},
    SearchKernel{"portable-8x6", always, INT32_MAX, true, search_portable_binary64<PortableLanes<8, 6, 0, 1>>,
                 Format::Binary64},
};
#else
const std::span<const SearchKernel> kPortableBinary64Kernels;
#endif

// The native kernels' bounds: binary16's integers are infinite past 65519, and bfloat16's
// denominators come from binary32's up to 2^24.
template <Format F> constexpr int32_t kDivisionsBound = F == Format::Binary16 ? 65519 : kScreenMaxBound;

template <Format F>
constexpr std::array kPortableDivisions = {
    SearchKernel{"portable-16-divide", always, kDivisionsBound<F>, true, search_portable_divisions<16, F>, F},
    SearchKernel{"portable-8-divide", always, kDivisionsBound<F>, true, search_portable_divisions<8, F>, F},
    SearchKernel{"portable-4-divide", always, kDivisionsBound<F>, true, search_portable_divisions<4, F>, F},
};

} // namespace

std::span<const SearchKernel> portable_kernels(Format format)
{
    switch (format) {
    case Format::Binary16:
        return kPortableDivisions<Format::Binary16>;
    case Format::Bfloat16:
        return kPortableDivisions<Format::Bfloat16>;
    case Format::Binary64:
        return kPortableBinary64Kernels;
    case Format::Binary32:
        break;
    }
    return kPortableKernels;
}
