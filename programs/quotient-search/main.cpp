// quotient-search: prints every fraction i/j, with i and j from 1 to 100000, whose IEEE 754
// binary32 quotient is exactly that of 14277/99938, one "i j" line each, in ascending order.
// It reads nothing; it fails only when its output could not be written.
#include <cstdio>
#include <type_traits>

#include "quotient_search.h"
#include "write_errors.h"

namespace {

constexpr int32_t kReferenceNumerator = 14277;
constexpr int32_t kReferenceDenominator = 99938;
constexpr int32_t kSearchBound = 100000;

// The bound must be one the vector kernels cover, or the program would run the scalar loops.
static_assert(kSearchBound <= kScreenMaxBound);
static_assert(std::is_same_v<int32_t, int>, "the matches are printed with %d");

// The context is where the first failed write leaves its errno. The search goes on after a failed
// write, as every pair is still to be tested, so the reason is taken as soon as the stream records
// the failure, before later calls can change errno. The stream, not printf's result, is asked:
// Microsoft's C library reports a failed write there but still returns the count.
void print_match(void *context, int32_t numerator, int32_t denominator)
{
    int &first_write_error = *static_cast<int *>(context);
    if (first_write_error == 0)
        clear_write_errno();
    std::printf("%d %d\n", numerator, denominator);
    if (first_write_error == 0 && std::ferror(stdout) != 0)
        first_write_error = write_errno();
}

} // namespace

int main()
{
    int write_error = 0;
    quotient_search(kReferenceNumerator, kReferenceDenominator, kSearchBound, print_match, &write_error);

    // A full disk or a closed stdout must not pass for success: callers such as make judge other
    // programs by their exit status.
    clear_write_errno();
    return write_error_status("quotient-search", close_stdout(true, write_error));
}
