// What the dispatcher and the kernels share; not part of the search's interface.
#pragma once

#include "quotient_search.h"

// The x86-64 kernels need GCC or Clang for their per-function target attributes and intrinsics.
#if (defined(__x86_64__) || defined(_M_X64)) && defined(__GNUC__)
#define QUOTIENT_SEARCH_X86 1
#else
#define QUOTIENT_SEARCH_X86 0
#endif

// NEON, with its fused multiply-subtract and across-lanes minimum, is baseline on AArch64.
#if defined(__aarch64__) && defined(__ARM_NEON)
#define QUOTIENT_SEARCH_NEON 1
#else
#define QUOTIENT_SEARCH_NEON 0
#endif

// Tests the pairs (numerator, first_denominator) .. (numerator, last_denominator) one at a time,
// dividing, and reports each match. Every kernel reports through it, so that all of them decide
// by division and report in the same order.
void report_matches(float reference, int32_t numerator, int32_t first_denominator, int32_t last_denominator,
                    MatchCallback on_match, void *context);

// Half the spacing of the binary32 values just above the reference, which bounds how far a
// quotient that rounds to it can lie from it; or 0 where the screen's proof does not hold.
float screen_half_spacing(float reference);

#if QUOTIENT_SEARCH_X86
void search_sse2_divide(float reference, int32_t bound, MatchCallback on_match, void *context);
void search_avx2_screen(float reference, int32_t bound, MatchCallback on_match, void *context);
void search_avx512_screen(float reference, int32_t bound, MatchCallback on_match, void *context);
#endif
#if QUOTIENT_SEARCH_NEON
void search_neon_screen(float reference, int32_t bound, MatchCallback on_match, void *context);
#endif
