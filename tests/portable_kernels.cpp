// Lanes of plain arrays, with the meaning every kernel's lanes have (search_tiles.h): subtraction
// mod 2^16, a minimum in the kernel's order, and masks with kMaskBitsPerLane bits a lane.
#include "portable_kernels.h"

#include <array>
#include <bit>
#include <cstdint>

#include "search_kernels.h"
#include "search_tiles.h"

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

template <typename Lanes>
int32_t search_portable(double reference, int32_t bound, int32_t first_numerator, int32_t last_numerator,
                        MatchCallback on_match, void *context, SearchControl *control)
{
    return screen_tiles<Lanes>(static_cast<float>(reference), bound, first_numerator, last_numerator, on_match, context, control);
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

} // namespace

std::span<const SearchKernel> portable_kernels()
{
    return kPortableKernels;
}
