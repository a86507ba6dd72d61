// What the dispatcher and the kernels share; not part of the search's interface.
#pragma once

#include <bit>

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

// The kernels' only divisions, both in quotient_search.cpp, so that every kernel decides by the
// same binary32 division under the same floating-point rules.

// Whether the binary32 quotient i / j is the reference.
bool quotient_is(float reference, int32_t numerator, int32_t denominator);

// Tests the pairs (numerator, first_denominator) .. (numerator, last_denominator) one at a time,
// dividing, and reports each match.
void report_matches(float reference, int32_t numerator, int32_t first_denominator, int32_t last_denominator,
                    MatchCallback on_match, void *context);

// The two loops as written, over the numerators first_numerator .. last_numerator: every platform
// has them, and they have no limit on the bound.
void search_scalar(float reference, int32_t bound, int32_t first_numerator, int32_t last_numerator,
                   MatchCallback on_match, void *context);

// What the screen (search_tiles.h) needs of the reference q = m * 2^e and the bound: its residues
// are a_j = floor((m * j + 2^(k-1)) / 2^k) and b_i = floor(i * 2^s) mod 2^16, and a match has
// a_j - b_i in {0, ..., tolerance}.
struct ScreenParameters {
    uint64_t significand;    // m, with 2^23 <= m < 2^24
    int32_t bound_bits;      // k = bit_width(bound), so that bound < 2^k
    int32_t numerator_shift; // s = -e - k
    uint16_t tolerance;      // w: 0 when s >= 0, else 1
};

// The screen's parameters, or false where its proof does not hold: the reference must be a
// positive normal binary32 value, and 1 <= bound <= kScreenMaxBound.
bool screen_parameters(float reference, int32_t bound, ScreenParameters &parameters);

// a_j mod 2^16. Exact: m * j + 2^(k-1) < 2^48 + 2^24 for the bounds the screen covers.
inline uint16_t denominator_residue(const ScreenParameters &parameters, int32_t denominator)
{
    const uint64_t half = uint64_t{1} << (parameters.bound_bits - 1);
    return static_cast<uint16_t>((parameters.significand * static_cast<uint64_t>(denominator) + half) >>
                                 parameters.bound_bits);
}

// b_i mod 2^16: i shifted left by s, or right by -s. s can be far beyond 64 either way (a tiny or a
// huge q), where a shift is undefined; but i < 2^25, so a shift of 40 or more either way leaves
// no bit in the low 16, and those are answered without shifting.
inline uint16_t numerator_residue(const ScreenParameters &parameters, int32_t numerator)
{
    const uint64_t i = static_cast<uint64_t>(numerator);
    const int32_t shift = parameters.numerator_shift;
    if (shift >= 40 || shift <= -40)
        return 0;
    return static_cast<uint16_t>(shift >= 0 ? i << shift : i >> -shift);
}

#if QUOTIENT_SEARCH_X86
void search_sse2_screen(float reference, int32_t bound, int32_t first_numerator, int32_t last_numerator,
                        MatchCallback on_match, void *context);
void search_avx2_screen(float reference, int32_t bound, int32_t first_numerator, int32_t last_numerator,
                        MatchCallback on_match, void *context);
void search_avx512_screen(float reference, int32_t bound, int32_t first_numerator, int32_t last_numerator,
                          MatchCallback on_match, void *context);
#endif
#if QUOTIENT_SEARCH_NEON
void search_neon_screen(float reference, int32_t bound, int32_t first_numerator, int32_t last_numerator,
                        MatchCallback on_match, void *context);
#endif
