// Prints the name of the kernel the program chooses on this CPU, for the tests that run it on
// emulated CPUs.
#include <cstdio>

#include "quotient_search.h"

int main()
{
    std::printf("%s\n", select_search_kernel(100000).name);
    return 0;
}
