// Times one kernel's search on a table of references by bounds, each on a window of numerators
// from bound / 2 against every denominator, and prints for each the time per pair and the share of
// rows the screen scanned again: the general search's cost, which depends on how densely the
// reference's matches and near misses lie, and so on the layout chosen for it and the bound.
//   screen_table KERNEL [--case N] [BOUND ...]   (bounds 2^17, 2^20, 2^22 and 2^24 unless given)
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
    float value;
};

void count_match(void *context, int32_t, int32_t)
{
    ++*static_cast<int64_t *>(context);
}

std::vector<Reference> references()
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
        table.push_back(
            {std::to_string(p) + "/" + std::to_string(q), static_cast<float>(p) / static_cast<float>(q)});
    // Quotients of random pairs up to 2^24, from a fixed seed, so that every run times the same ones.
    std::mt19937 random(20261221);
    std::uniform_int_distribution<int32_t> any(1, 1 << 24);
    for (int n = 0; n < 6; ++n) {
        const int32_t p = any(random), q = any(random);
        table.push_back({"random " + std::to_string(p) + "/" + std::to_string(q),
                         static_cast<float>(p) / static_cast<float>(q)});
    }
    // A subnormal value, the quotient of no pair, screened as the others are.
    table.push_back({"1e-40 (subnormal)", 1e-40f});
    return table;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: screen_table KERNEL [BOUND ...]\n");
        return 2;
    }
    const SearchKernel *kernel = nullptr;
    for (const SearchKernel &candidate : search_kernels())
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
    if (argc > first_bound)
        bounds.clear();
    for (int k = first_bound; k < argc; ++k)
        bounds.push_back(std::atoi(argv[k]));
    int case_number = -1;
    for (const Reference &reference : references()) {
        for (const int32_t bound : bounds) {
            if (++case_number != only_case && only_case >= 0)
                continue;
            ScreenParameters parameters{};
            screen_parameters(reference.value, bound, parameters);
            const int32_t first = bound / 2;
            const int32_t block = block_numerators_from(parameters, first);
            const int32_t window = std::max(block, static_cast<int32_t>((int64_t{1} << 32) / bound));
            const int32_t last = std::min(bound, first + window - 1);
            SearchControl control;
            int64_t matches = 0;
            const auto start = std::chrono::steady_clock::now();
            kernel->search(reference.value, bound, first, last, count_match, &matches, &control);
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            const double pairs = static_cast<double>(last - first + 1) * bound;
            std::printf("0x%08X\t%s\t%d\t%d\t%d\t%d\t%.4f\t%.5f\n", std::bit_cast<uint32_t>(reference.value),
                        reference.name.c_str(), bound, parameters.numerator_shift, block, last - first + 1,
                        100.0 * static_cast<double>(control.counts.rows_scanned_again) /
                            static_cast<double>(control.counts.rows),
                        seconds * 1e9 / pairs);
            std::fflush(stdout);
        }
    }
    return 0;
}
