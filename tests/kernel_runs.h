// What the search tests share: running a kernel and collecting its matches, and the kernels to
// hold to the oracle.
#pragma once

#include <bit>
#include <ostream>
#include <string>
#include <vector>

#include "oracle.h"
#include "portable_kernels.h"
#include "quotient_search.h"

inline void collect(void *context, int32_t numerator, int32_t denominator)
{
    static_cast<std::vector<Match> *>(context)->emplace_back(numerator, denominator);
}

// The matches a kernel reports for the reference with these bits, numerators first .. last; what
// it did is added to counts, if given.
inline std::vector<Match> run(const SearchKernel &kernel, uint32_t reference_bits, int32_t bound,
                              int32_t first_numerator, int32_t last_numerator, ScreenCounts *counts = nullptr)
{
    std::vector<Match> matches;
    SearchControl control;
    EXPECT_EQ(kernel.search(std::bit_cast<float>(reference_bits), bound, first_numerator, last_numerator,
                            collect, &matches, &control),
              last_numerator)
        << kernel.name << ": not searched to the end";
    if (counts != nullptr)
        *counts = control.counts;
    return matches;
}

inline std::vector<Match> run(const SearchKernel &kernel, int32_t numerator, int32_t denominator,
                              int32_t bound)
{
    return run(kernel,
               rounded_quotient_bits(static_cast<uint64_t>(numerator), static_cast<uint64_t>(denominator)),
               bound, 1, bound);
}

// The native kernels this CPU runs for the bound, in the program's order of preference.
inline std::vector<const SearchKernel *> runnable_kernels(int32_t bound)
{
    std::vector<const SearchKernel *> kernels;
    for (const SearchKernel &kernel : search_kernels())
        if (kernel.cpu_supports() && bound <= kernel.max_bound)
            kernels.push_back(&kernel);
    return kernels;
}

// The screening kernels this CPU runs, and the portable ones: every geometry of the screen.
inline std::vector<const SearchKernel *> screening_kernels()
{
    std::vector<const SearchKernel *> kernels;
    for (const SearchKernel &kernel : search_kernels())
        if (kernel.screens && kernel.cpu_supports())
            kernels.push_back(&kernel);
    for (const SearchKernel &kernel : portable_kernels())
        kernels.push_back(&kernel);
    return kernels;
}

inline bool is_portable(const SearchKernel &kernel)
{
    return std::string(kernel.name).starts_with("portable");
}

// A kernel by its name in a test's messages.
inline void PrintTo(const SearchKernel *kernel, std::ostream *out)
{
    *out << kernel->name;
}
