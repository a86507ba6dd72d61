// The exhaustive quotient search, in binary32 and the other formats: its interface and the kernels
// that run it.
#pragma once

#include <atomic>
#include <cfloat>
#include <cstdint>
#include <limits>
#include <span>

#include "formats.h"

// Every answer depends on i / j being rounded once, to binary32, with ties to even. A build that
// evaluates floats wider or lets the compiler rewrite a division would print a different, shorter
// answer, so it must not build at all.
static_assert(std::numeric_limits<float>::is_iec559 && std::numeric_limits<float>::digits == 24,
              "float must be IEEE 754 binary32");
static_assert(std::numeric_limits<double>::is_iec559 && std::numeric_limits<double>::digits == 53,
              "double must be IEEE 754 binary64");
#if !defined(FLT_EVAL_METHOD) || FLT_EVAL_METHOD != 0
#error "float expressions must be evaluated in binary32 (FLT_EVAL_METHOD == 0); x87 builds are not supported"
#endif
#if defined(__FAST_MATH__) || defined(__RECIPROCAL_MATH__) || defined(__ASSOCIATIVE_MATH__)
#error "built with fast-math or a part of it; binary32 division must stay exact: drop -ffast-math and its kin"
#endif

// Receives each match, in ascending order of numerator and, for one numerator, of denominator.
// It must not throw. The search has no cleanup for an exception: one thrown from it passes through
// the search as through C code, and the search then gives back neither its scratch memory (about
// 100 KiB at most) nor the caller's rounding mode. A callback that can fail (a line that cannot be
// stored) records the failure and asks the search to stop instead (quotient_search_format).
using MatchCallback = void (*)(void *context, int32_t numerator, int32_t denominator);

// Tests every pair 1 <= i, j <= bound and reports each pair whose binary32 quotient i / j equals the
// binary32 quotient reference_numerator / reference_denominator. Runs the fastest kernel this CPU
// has for the bound. The reference fraction must be positive.
//
// Every quotient, the reference's included, is rounded to nearest with ties to even, whatever
// rounding mode the caller has set: the search sets that mode for its run, on_match included, and
// gives the caller's back before it returns. Flushing subnormals to zero, on results or on
// operands, changes nothing: every integer here is at least 1 and below 2^31, so its binary32
// value is normal, and so is every quotient of two of them, which lies between 2^-31 and 2^31,
// far inside the normal range (2^-126 to 2^128).
//
// The search keeps its scratch memory off the stack, so that it runs on a thread with a small one
// (64 KiB is plenty): the vector kernels take at most about 100 KiB from the heap for one search,
// once, at its start, and give it back at its end. Where that memory cannot be had, the search runs
// the scalar loops instead, which need none: the same answer, 70 to 100 times as slowly.
//
// The search keeps no state between calls and shares none, so threads may search at once, each
// with its own floating-point environment.
void quotient_search(int32_t reference_numerator, int32_t reference_denominator, int32_t bound,
                     MatchCallback on_match, void *context);

struct SearchKernel;

// The same search in any format, for a value given as it is, for the numerators first_numerator ..
// last_numerator (clipped to 1 .. bound) against every denominator 1 .. bound, under the same
// guarantees: the pairs whose quotient in the format (format_quotient) is reference, a value of
// the format held exactly in a double. The format's rounding is done exactly whatever the
// caller's mode, and the bound may be any up to INT32_MAX: where an integer's value in the format
// is infinite (binary16 past 65519), no quotient with it is finite and positive, and none
// matches. A value that is not positive and finite is the quotient of no pair, and nothing is
// reported for it. kernel, if not null, runs the search instead of the fastest one; it must cover
// the bound, and the CPU must run it. stop, if not null, is read every few milliseconds: once it
// is true, the search ends early. pairs_searched, if not null, is given the pairs of this call
// searched so far as often as stop is read, for a progress line that moves within a range. Returns
// the last numerator searched to the end: every match up to it has been reported, and none after
// it, so that a search stopped early resumes from the numerator after it. That is last_numerator
// (clipped) when the search was not stopped. float-fractions splits its searches so, and the tests
// reach bounds up to 2^24 and beyond in milliseconds.
int32_t quotient_search_format(Format format, double reference, int32_t bound, int32_t first_numerator,
                               int32_t last_numerator, MatchCallback on_match, void *context,
                               const SearchKernel *kernel = nullptr, const std::atomic<bool> *stop = nullptr,
                               std::atomic<int64_t> *pairs_searched = nullptr);

// The largest bound the binary32 vector kernels cover: the screen's proof (search_tiles.h) relies
// on every i and j being at most 2^24. Beyond it the search runs the scalar loops. The binary64
// screen covers every bound, as every integer below 2^31 is a binary64 value; the 16-bit formats'
// kernels (search_divisions.h) cover up to 2^24, and up to 65519 for binary16.
inline constexpr int32_t kScreenMaxBound = 1 << 24;

// What a kernel did, added up over a search: the rows it screened (a row is one denominator against
// one block of numerators), the rows whose minimum passed and which it scanned again, and the pairs
// it divided. For the tests and the benchmark, which hold the screen to how much it lets through.
struct ScreenCounts {
    int64_t rows = 0;
    int64_t rows_scanned_again = 0;
    int64_t pairs_divided = 0;
};

// What a caller may give a kernel's search besides the question, for the tests, the benchmark and
// the programs that split a search: a flag that asks it to stop, which it reads every few
// milliseconds (once a tile of rows for the screens, every kStopCheckDenominators pairs for the
// scalar loops), where it stores the pairs searched so far each time it reads the flag, and what
// it did, added to counts (the rows of a block cut short by a stop included).
struct SearchControl {
    const std::atomic<bool> *stop = nullptr;
    std::atomic<int64_t> *pairs_searched = nullptr;
    ScreenCounts counts;
};

// One implementation of the search. All report the same matches in the same order.
struct SearchKernel {
    const char *name;
    bool (*cpu_supports)();
    // The largest bound the kernel is exact for.
    int32_t max_bound;
    // Whether it screens every pair with the 16-bit test and divides only the pairs that pass.
    bool screens;
    // Reports every pair (i, j), first_numerator <= i <= last_numerator and 1 <= j <= bound, whose
    // quotient in the kernel's format equals the reference, a positive value of that format. Needs
    // 1 <= first_numerator and last_numerator <= bound, and the caller's rounding to nearest.
    // control may be null. Returns the last numerator it searched to the end and reported:
    // last_numerator, or less where control's stop was set; the numerators after it are not
    // reported at all.
    int32_t (*search)(double reference, int32_t bound, int32_t first_numerator, int32_t last_numerator,
                      MatchCallback on_match, void *context, SearchControl *control);
    // The format whose quotients it decides.
    Format format = Format::Binary32;
};

// Every kernel built into the program for the format, in order of preference: fastest first.
std::span<const SearchKernel> search_kernels(Format format = Format::Binary32);

// The first kernel for the format this CPU supports whose max_bound covers the bound.
const SearchKernel &select_search_kernel(int32_t bound, Format format = Format::Binary32);

// The format's kernel of that name, whether or not this CPU runs it, or null.
const SearchKernel *find_search_kernel(const char *name, Format format = Format::Binary32);
