// What the dispatcher and the kernels share; not part of the search's interface.
#pragma once

#include "quotient_search.h"

// The x86-64 kernels need GCC or Clang for their per-function target attributes and intrinsics.
#if (defined(__x86_64__) || defined(_M_X64)) && defined(__GNUC__)
#define QUOTIENT_SEARCH_X86 1
#else
#define QUOTIENT_SEARCH_X86 0
#endif

// Tests the pairs (numerator, 1) .. (numerator, bound) one at a time, dividing, and reports each
// match. Every kernel reports through it, so that all of them report in the same order.
void report_row_matches(float reference, int32_t numerator, int32_t bound, MatchCallback on_match,
                        void *context);

#if QUOTIENT_SEARCH_X86
void search_sse2_divide(float reference, int32_t bound, MatchCallback on_match, void *context);
void search_avx2_divide(float reference, int32_t bound, MatchCallback on_match, void *context);
void search_avx2_refined(float reference, int32_t bound, MatchCallback on_match, void *context);
bool avx2_refined_matches_division(int32_t bound);
void search_avx512_divide(float reference, int32_t bound, MatchCallback on_match, void *context);
void search_avx512_refined(float reference, int32_t bound, MatchCallback on_match, void *context);
bool avx512_refined_matches_division(int32_t bound);
#endif
