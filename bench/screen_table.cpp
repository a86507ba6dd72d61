// Times one kernel's search on a table of references by bounds, each on a window of numerators
// from bound / 2 against every denominator, and prints for each the time per pair and the share of
// rows the screen scanned again: the general search's cost, which depends on how densely the
// reference's matches and near misses lie, and so on the layout chosen for it and the bound.
//   screen_table [--format F] KERNEL [--case N] [BOUND ...]
// (bounds 2^17, 2^20, 2^22 and 2^24 unless given). The references are the same fractions in every
// format, each the format's quotient; binary16 and bfloat16 search their whole domain, every
// numerator up to the bound (65519 unless given), as they divide every pair alike.
// With --case, only the N-th case of the table (from 0), so that each case can be timed right
// beside a limit; N past the last case prints nothing.
// A window is one block of the layout chosen for the case, or more, at least 2^32 pairs, so that
// each case takes a fraction of a second to a few seconds. Prints one tab-separated line a case:
// the reference's bits, its name, the bound, s, the block's size, the window, the share of rows
// scanned again in percent, and nanoseconds per pair.
#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "quotient_search.h"
#include "search_kernels.h"

namespace {

struct Reference {
    std::string name;
    double value;
};

void count_match(void *context, int32_t, int32_t)
{
    ++*static_cast<int64_t *>(context);
}

std::vector<Reference> references(Format format)
{
    std::vector<Reference> table;
    for (const auto &[p, q] : std::vector<std::pair<int32_t, int32_t>>{{14277, 99938},
                                                                       {1, 3},
                                                                       {1, 2},
                                                                       {3, 2},
                                                                       {5, 1},
                                                                       {1, 7},
                                                                       {2, 3},
                                                                       {7, 10},
                                                                       {355, 113},
                                                                       {1, 1000},
                                                                       {1000, 1}})
        // binary16 holds no integer above 65519: its reference table has no fraction with one.
        if (std::max(p, q) <= format_info(format).largest_bound)
            table.push_back({std::to_string(p) + "/" + std::to_string(q), format_quotient(format, p, q)});
    // Quotients of random pairs up to 2^24, from a fixed seed, so that every run times the same ones.
    std::mt19937 random(20261221);
    std::uniform_int_distribution<int32_t> any(
        1, static_cast<int32_t>(std::min<int64_t>(1 << 24, format_info(format).largest_bound)));
    for (int n = 0; n < 6; ++n) {
        const int32_t p = any(random), q = any(random);
        table.push_back({"random " + std::to_string(p) + "/" + std::to_string(q), format_quotient(format, p, q)});
    }
    // A subnormal value, the quotient of no pair, screened as the others are.
    if (format == Format::Binary32)
        table.push_back({"1e-40 (subnormal)", 1e-40f});
    if (format == Format::Binary64)
        table.push_back({"1e-310 (subnormal)", 1e-310});
    return table;
}

// The screen's s and block for the case, where the kernel screens; 0 for the divisions.
template <typename Real> std::pair<int32_t, int32_t> layout(double value, int32_t bound, int32_t first)
{
    ScreenParameters<Real> parameters{};
    if (!screen_parameters(static_cast<Real>(value), bound, parameters))
        return {0, 0};
    return {parameters.numerator_shift, block_numerators_from(parameters, first)};
}

} // namespace

int main(int argc, char **argv)
{
    Format format = Format::Binary32;
    if (argc > 2 && std::strcmp(argv[1], "--format") == 0) {
        if (!format_named(argv[2], format)) {
            std::fprintf(stderr, "screen_table: no format %s\n", argv[2]);
            return 2;
        }
        argv += 2;
        argc -= 2;
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: screen_table [--format F] KERNEL [--case N] [BOUND ...]\n");
        return 2;
    }
    const bool divides = format == Format::Binary16 || format == Format::Bfloat16;
    const SearchKernel *kernel = nullptr;
    for (const SearchKernel &candidate : search_kernels(format))
        if (std::strcmp(candidate.name, argv[1]) == 0 && candidate.cpu_supports())
            kernel = &candidate;
    if (kernel == nullptr) {
        std::fprintf(stderr, "screen_table: no kernel %s on this CPU\n", argv[1]);
        return 2;
    }
    int only_case = -1;
    int first_bound = 2;
    if (argc > 3 && std::strcmp(argv[2], "--case") == 0) {
        only_case = std::atoi(argv[3]);
        first_bound = 4;
    }
    std::vector<int32_t> bounds = {1 << 17, 1 << 20, 1 << 22, 1 << 24};
    if (divides)
        bounds = {65519};
    if (argc > first_bound)
        bounds.clear();
    for (int k = first_bound; k < argc; ++k)
        bounds.push_back(std::atoi(argv[k]));
    int case_number = -1;
    for (const Reference &reference : references(format)) {
        for (const int32_t bound : bounds) {
            if (++case_number != only_case && only_case >= 0)
                continue;
            const int32_t first = divides ? 1 : bound / 2;
            const auto [shift, block] = format == Format::Binary64 ? layout<double>(reference.value, bound, first)
                                        : divides                  ? std::pair<int32_t, int32_t>{0, 0}
                                                                   : layout<float>(reference.value, bound, first);
            const int32_t window = std::max(block, static_cast<int32_t>((int64_t{1} << 32) / bound));
            const int32_t last = divides ? bound : std::min(bound, first + window - 1);
            SearchControl control;
            int64_t matches = 0;
            const auto start = std::chrono::steady_clock::now();
            kernel->search(reference.value, bound, first, last, count_match, &matches, &control);
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            const double pairs = static_cast<double>(last - first + 1) * bound;
            const double rows = static_cast<double>(std::max<int64_t>(control.counts.rows, 1));
            std::printf("0x%0*llX\t%s\t%d\t%d\t%d\t%d\t%.4f\t%.5f\n", format_info(format).width / 4,
                        static_cast<unsigned long long>(format_bits(format, reference.value)), reference.name.c_str(),
                        bound, shift, block, last - first + 1,
                        100.0 * static_cast<double>(control.counts.rows_scanned_again) / rows, seconds * 1e9 / pairs);
            std::fflush(stdout);
        }
    }
    return 0;
}
