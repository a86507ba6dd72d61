// The search split across threads: chunks of numerators, searched in any order, their lines
// written in the loops' order, with a bounded number of chunks waiting to be written.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>

#include "quotient_search.h"

struct ParallelSearch {
    float reference;
    int32_t bound;
    int32_t first_numerator, last_numerator; // already clipped to 1 .. bound, and not empty
    const SearchKernel *kernel;              // null for the fastest this CPU runs
    int threads;
    bool count_only; // count the matches instead of writing their lines
};

struct ParallelResult {
    // The last numerator whose lines were all written: last_numerator unless the search was
    // stopped or a write failed, when the search resumes at the numerator after it.
    int32_t last_written;
    int64_t matches; // the matches written, or counted
    int write_error; // errno of the first failed write, or 0
};

// Called by the writing thread about ten times a second, with the numerators done so far.
using ProgressCallback = std::function<void(int64_t numerators_done)>;

// Searches, writing each chunk's lines to out as soon as every chunk before it is written. Stops
// early, within a few milliseconds, once stop is set; and at the first write that fails, setting
// stop. What has been written is then every line of the numerators up to last_written, and no
// other.
ParallelResult search_in_parallel(const ParallelSearch &search, std::FILE *out, std::atomic<bool> &stop,
                                  const ProgressCallback &progress);
