// Runs the program's search with the kernel named on the command line; with no name, lists the
// kernels this CPU runs for the program's bound.
#include <cstdio>
#include <cstring>

#include "quotient_search.h"

namespace {

void print_match(void * /*context*/, int32_t numerator, int32_t denominator)
{
    std::printf("%d %d\n", numerator, denominator);
}

} // namespace

int main(int argc, char **argv)
{
    constexpr int32_t kBound = 100000;
    for (const SearchKernel &kernel : search_kernels()) {
        if (!kernel.cpu_supports() || kBound > kernel.max_bound)
            continue;
        if (argc < 2) {
            std::printf("%s\n", kernel.name);
        } else if (std::strcmp(argv[1], kernel.name) == 0) {
            kernel.search(14277.0f / 99938.0f, kBound, 1, kBound, print_match, nullptr, nullptr);
            return 0;
        }
    }
    if (argc < 2)
        return 0;
    std::fprintf(stderr, "run_kernel: no kernel %s on this CPU\n", argv[1]);
    return 2;
}
