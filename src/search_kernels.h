// What the dispatcher and the kernels share; not part of the search's interface.
#pragma once

#include <bit>
#include <cstdlib>
#include <limits>

#include "formats.h"
#include "quotient_search.h"

// The x86-64 kernels need GCC or Clang for their per-function target attributes and intrinsics.
#if (defined(__x86_64__) || defined(_M_X64)) && defined(__GNUC__)
#define QUOTIENT_SEARCH_X86 1
#else
#define QUOTIENT_SEARCH_X86 0
#endif

// NEON, with its 16-bit subtract, minimum and across-lanes reductions, is baseline on AArch64.
#if defined(__aarch64__) && defined(__ARM_NEON)
#define QUOTIENT_SEARCH_NEON 1
#else
#define QUOTIENT_SEARCH_NEON 0
#endif

// WebAssembly's 128-bit SIMD, where the module is built for it (-msimd128).
#if defined(__wasm__) && defined(__wasm_simd128__)
#define QUOTIENT_SEARCH_WASM_SIMD 1
#else
#define QUOTIENT_SEARCH_WASM_SIMD 0
#endif

// The kernels' only divisions, all in quotient_search.cpp, so that every kernel decides by the
// same division under the same floating-point rules: binary32's for binary32, binary64's for
// binary64.

// Whether the quotient i / j in the reference's format is the reference.
bool quotient_is(float reference, int32_t numerator, int32_t denominator);
bool quotient_is(double reference, int32_t numerator, int32_t denominator);

// Tests the pairs (numerator, first_denominator) .. (numerator, last_denominator) one at a time,
// dividing, and reports each match.
void report_matches(float reference, int32_t numerator, int32_t first_denominator, int32_t last_denominator,
                    MatchCallback on_match, void *context);
void report_matches(double reference, int32_t numerator, int32_t first_denominator, int32_t last_denominator,
                    MatchCallback on_match, void *context);

// The two loops as written, over the numerators first_numerator .. last_numerator: every platform
// has them, and they have no limit on the bound. Every pair is divided, and counted so. The stop
// flag is read within a row too, every kStopCheckDenominators denominators, so that a stop at the
// largest bound waits for milliseconds, not for the rest of a row of 2^31 divisions. One for each
// format: reference is the format's value.
inline constexpr int32_t kStopCheckDenominators = 1 << 16;
int32_t search_scalar(double reference, int32_t bound, int32_t first_numerator, int32_t last_numerator,
                      MatchCallback on_match, void *context, SearchControl *control);
int32_t search_scalar_binary64(double reference, int32_t bound, int32_t first_numerator, int32_t last_numerator,
                               MatchCallback on_match, void *context, SearchControl *control);
int32_t search_scalar_binary16(double reference, int32_t bound, int32_t first_numerator, int32_t last_numerator,
                               MatchCallback on_match, void *context, SearchControl *control);
int32_t search_scalar_bfloat16(double reference, int32_t bound, int32_t first_numerator, int32_t last_numerator,
                               MatchCallback on_match, void *context, SearchControl *control);

// A 16-bit format's value of the integer n >= 1, as the binary32 value it is: n rounded to p bits,
// ties to even, in integers (at most p significant bits below 2^32, so the conversion is exact);
// for binary16 infinite past 65519, where it passes 65504, its largest finite value.
template <Format F> float narrow_integer(int64_t n)
{
    static_assert(F == Format::Binary16 || F == Format::Bfloat16, "a 16-bit format");
    constexpr int32_t kPrecision = F == Format::Binary16 ? 11 : 8;
    uint64_t value = static_cast<uint64_t>(n);
    const int32_t excess = static_cast<int32_t>(std::bit_width(value)) - kPrecision;
    if (excess > 0) {
        const uint64_t half = uint64_t{1} << (excess - 1), rest = value & ((half << 1) - 1);
        uint64_t kept = value >> excess;
        if (rest > half || (rest == half && (kept & 1) != 0))
            ++kept;
        value = kept << excess;
    }
    if (F == Format::Binary16 && value > 65504)
        return std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

// The integer x_j = m * j + 2^(k-1) of the screen (search_tiles.h) for each format it covers:
// below 2^49 for binary32 (m < 2^24, j <= 2^24), in 64 bits; below 2^85 for binary64 (m < 2^53,
// j < 2^31), in 128. GCC and Clang have 128-bit integers on every target the project builds for.
template <typename Real> struct ScreenFormat;
template <> struct ScreenFormat<float> {
    using Scaled = uint64_t;
    static constexpr int32_t kScaledBits = 64;
    static constexpr int32_t kPrecision = 24;     // p
    static constexpr int32_t kExponentOffset = 150; // q = m * 2^(E - 150) for the biased exponent E
    static constexpr int32_t kMaxBound = kScreenMaxBound;
    static uint64_t bits_of(float value) { return std::bit_cast<uint32_t>(value); }
};
#if defined(__SIZEOF_INT128__)
#define QUOTIENT_SEARCH_BINARY64_SCREEN 1
template <> struct ScreenFormat<double> {
    __extension__ typedef unsigned __int128 Scaled;
    static constexpr int32_t kScaledBits = 128;
    static constexpr int32_t kPrecision = 53;
    static constexpr int32_t kExponentOffset = 1075;
    static constexpr int32_t kMaxBound = INT32_MAX;
    static uint64_t bits_of(double value) { return std::bit_cast<uint64_t>(value); }
};
#else
#define QUOTIENT_SEARCH_BINARY64_SCREEN 0
#endif

// What the screen (search_tiles.h) needs of the reference q = m * 2^e and the bound: a_j =
// floor((m * j + 2^(k-1)) / 2^k) and b_i = floor(i * 2^s), the values c_j and d_i made of them
// that a match has within w of each other, and the layout, the numerators in a block.
template <typename Real> struct ScreenParameters {
    using Scaled = typename ScreenFormat<Real>::Scaled;
    uint64_t significand;    // m: 2^(p-1) <= m < 2^p, or 1 <= m < 2^(p-1) for a subnormal q
    int32_t bound_bits;      // k = bit_width(bound), so that bound < 2^k
    int32_t numerator_shift; // s = -e - k
    uint16_t tolerance;      // w: 0 when s >= 0, else 1
    // c_j from x_j = m * j + 2^(k-1), where a_j = x_j >> k: c_j is x_j >> denominator_shift, with
    // denominator_shift = k + max(s, 0) but at most the last bit of Scaled, and a row has one only
    // where x_j has no bit of dropped_bits set, bits k .. k + s - 1, which are a_j's s low bits
    // (none when s < 0).
    int32_t denominator_shift;
    Scaled dropped_bits;
    // d_i is i shifted right by this, max(-s, 0) but at most 63.
    int32_t numerator_right_shift;
    // The numerators in a block: a power of two from kMinBlockNumerators to kMaxBlockNumerators.
    int32_t block_numerators;
    // The last numerator whose d_i some row's c_j can reach. No row passes against a numerator
    // above it, so blocks there take kMaxBlockNumerators.
    int32_t last_reachable_numerator;
};

inline constexpr int32_t kMinBlockNumerators = 1024;
inline constexpr int32_t kMaxBlockNumerators = 16384;

// The numerators in the block that starts at first.
template <typename Real>
int32_t block_numerators_from(const ScreenParameters<Real> &parameters, int64_t first)
{
    return first > parameters.last_reachable_numerator ? kMaxBlockNumerators : parameters.block_numerators;
}

// The screen's parameters and layout, or false where its proof does not hold: the reference must
// be a positive finite value of its format, normal or subnormal, and 1 <= bound <=
// ScreenFormat<Real>::kMaxBound.
bool screen_parameters(float reference, int32_t bound, ScreenParameters<float> &parameters);
#if QUOTIENT_SEARCH_BINARY64_SCREEN
bool screen_parameters(double reference, int32_t bound, ScreenParameters<double> &parameters);
#endif

// x_j = m * j + 2^(k-1), exactly.
template <typename Real>
typename ScreenParameters<Real>::Scaled denominator_scaled(const ScreenParameters<Real> &parameters,
                                                           int32_t denominator)
{
    using Scaled = typename ScreenParameters<Real>::Scaled;
    return Scaled{parameters.significand} * static_cast<Scaled>(denominator) +
           (Scaled{1} << (parameters.bound_bits - 1));
}

// d_i: i >> max(-s, 0). i < 2^31, so a shift of 63 gives 0, as every shift of 31 or more.
template <typename Real> uint64_t numerator_value(const ScreenParameters<Real> &parameters, int32_t numerator)
{
    return static_cast<uint64_t>(numerator) >> parameters.numerator_right_shift;
}

// The values a block's residues keep as they are: base + 1 .. base + width, as 1 .. width.
// Arithmetic is mod 2^64, so that base may be 2^64 - 1 (d_first = 0).
struct ResidueWindow {
    uint64_t base;
    uint64_t width;
};

// B_i = d_i - base, which is 1 .. width for every numerator of the block.
template <typename Real>
uint16_t numerator_residue(const ScreenParameters<Real> &parameters, int32_t numerator, ResidueWindow window)
{
    return static_cast<uint16_t>(numerator_value(parameters, numerator) - window.base);
}

// A_j = c_j - base where the row has a c_j inside the window, and 0 where it has none or it lies
// outside (search_tiles.h). One shift of x_j gives c_j = a_j >> s where s >= 0, and for s so large
// that k + s passes Scaled's last bit both are 0, as is x_j shifted by that last bit. c_j is below
// 2^55, so it fits 64 bits.
template <typename Real>
uint16_t denominator_residue(const ScreenParameters<Real> &parameters, int32_t denominator, ResidueWindow window)
{
    const auto scaled = denominator_scaled(parameters, denominator);
    const uint64_t offset = static_cast<uint64_t>(scaled >> parameters.denominator_shift) - window.base;
    return (scaled & parameters.dropped_bits) == 0 && offset - 1 < window.width
               ? static_cast<uint16_t>(offset)
               : 0;
}

// A vector of a row scanned again, and its lanes that passed.
struct PassedLanes {
    int32_t vector;
    uint32_t lanes;
};

// The screen's scratch memory for one search, from the heap, so that the search needs only a few
// KiB of stack: a block's residues (aligned to 64 bytes), each numerator's first match, and the
// vectors of a row that passed. memory is null where it could not be had. It is given back by
// free_screen_scratch, not by a destructor: a destructor would give the search a path for
// exceptions, and the programs would load the C++ runtime's unwinder for a callback that never
// throws (quotient_search.h).
struct ScreenScratch {
    void *memory;
    uint16_t *residues;
    int32_t *first_denominator;
    PassedLanes *passed;
};

ScreenScratch allocate_screen_scratch(int32_t block_numerators, int32_t lanes);
void free_screen_scratch(const ScreenScratch &scratch);

// The vector kernels, one function template for each instruction set, for the format's search:
// the screen for binary32 and binary64 (search_tiles.h), a division of every pair in binary32's
// lanes for binary16 and bfloat16 (search_divisions.h). reference is the format's value.
#if QUOTIENT_SEARCH_X86
template <Format F>
int32_t search_sse2(double reference, int32_t bound, int32_t first_numerator, int32_t last_numerator,
                   MatchCallback on_match, void *context, SearchControl *control);
template <Format F>
int32_t search_avx2(double reference, int32_t bound, int32_t first_numerator, int32_t last_numerator,
                   MatchCallback on_match, void *context, SearchControl *control);
template <Format F>
int32_t search_avx512(double reference, int32_t bound, int32_t first_numerator, int32_t last_numerator,
                     MatchCallback on_match, void *context, SearchControl *control);
#endif
#if QUOTIENT_SEARCH_WASM_SIMD
template <Format F>
int32_t search_wasm(double reference, int32_t bound, int32_t first_numerator, int32_t last_numerator,
                   MatchCallback on_match, void *context, SearchControl *control);
#endif
#if QUOTIENT_SEARCH_NEON
template <Format F>
int32_t search_neon(double reference, int32_t bound, int32_t first_numerator, int32_t last_numerator,
                   MatchCallback on_match, void *context, SearchControl *control);
#endif
