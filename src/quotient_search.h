// The exhaustive binary32 quotient search: its interface and the kernels that run it.
#pragma once

#include <cfloat>
#include <cstdint>
#include <limits>
#include <span>

// Every answer depends on i / j being rounded once, to binary32, with ties to even. A build that
// evaluates floats wider or lets the compiler rewrite a division would print a different, shorter
// answer, so it must not build at all.
static_assert(std::numeric_limits<float>::is_iec559 && std::numeric_limits<float>::digits == 24,
              "float must be IEEE 754 binary32");
#if !defined(FLT_EVAL_METHOD) || FLT_EVAL_METHOD != 0
#error "float expressions must be evaluated in binary32 (FLT_EVAL_METHOD == 0); x87 builds are not supported"
#endif
#if defined(__FAST_MATH__) || defined(__RECIPROCAL_MATH__) || defined(__ASSOCIATIVE_MATH__)
#error "built with fast-math or a part of it; binary32 division must stay exact: drop -ffast-math and its kin"
#endif

// Receives each match, in ascending order of numerator and, for one numerator, of denominator.
using MatchCallback = void (*)(void *context, int32_t numerator, int32_t denominator);

// Tests every pair 1 <= i, j <= bound and reports each pair whose binary32 quotient i / j equals the
// binary32 quotient reference_numerator / reference_denominator. Runs the fastest kernel this CPU
// has for the bound. The reference fraction must be positive.
void quotient_search(int32_t reference_numerator, int32_t reference_denominator, int32_t bound,
                     MatchCallback on_match, void *context);

// The largest bound the vector kernels cover: the screen's proof (search_tiles.h) relies on every
// i and j being at most 2^24. Beyond it the search runs the scalar loops.
inline constexpr int32_t kScreenMaxBound = 1 << 24;

// One implementation of the search. All report the same matches in the same order.
struct SearchKernel {
    const char *name;
    bool (*cpu_supports)();
    // The largest bound the kernel is exact for.
    int32_t max_bound;
    // Whether it screens every pair with the 16-bit test and divides only the pairs that pass.
    bool screens;
    // Reports every pair whose binary32 quotient equals the reference, a positive binary32 value.
    void (*search)(float reference, int32_t bound, MatchCallback on_match, void *context);
};

// Every kernel built into the program, in order of preference: fastest first.
std::span<const SearchKernel> search_kernels();

// The first kernel this CPU supports whose max_bound covers the bound.
const SearchKernel &select_search_kernel(int32_t bound);
