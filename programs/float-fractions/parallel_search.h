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
    bool count_only;   // count the matches instead of writing their lines
    bool lowest_terms; // only the pairs with gcd(i, j) = 1
};

struct ParallelResult {
    // The last numerator whose lines were all written: last_numerator unless the search was
    // stopped, a write failed or memory ran out, when the search resumes at the numerator after it.
    int32_t last_written;
    int64_t matches;    // the matches written, or counted
    int write_error;    // errno of the first failed write, or 0
    bool out_of_memory; // a chunk or its lines could not be had
};

// What the search tells its caller as it goes, on the calling thread; either may be empty.
struct SearchEvents {
    // About ten times a second, with the pairs searched so far, those of chunks in hand included.
    std::function<void(int64_t pairs_searched)> progress;
    // Once, where fewer threads could be started than were asked for: how many search, at least
    // one (the calling thread searches where none could be started), and how many were asked for.
    std::function<void(int threads, int asked)> fewer_threads;
};

// Searches, writing each chunk's lines to out as soon as every chunk before it is written. Stops
// early, within a few milliseconds, once stop is set; at the first write that fails; and where
// memory runs out; setting stop. What has been written is then every line of the numerators up to
// last_written, and no other: whole lines, written to a pipe in pieces it takes whole. A signal
// that interrupts a write which cannot go on (a pipe nobody reads) stops the search there, once it
// has set stop. Throws nothing.
ParallelResult search_in_parallel(const ParallelSearch &search, std::FILE *out, std::atomic<bool> &stop,
                                  const SearchEvents &events);
