// The search split across threads: chunks of numerators, searched in any order, their lines
// written in the loops' order, with a bounded number of chunks waiting to be written.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "question.h"

struct ParallelSearch {
    const Question &question; // the value, the bound, lowest terms, count only, the method
    Numerators numerators;    // already clipped to 1 .. bound, and not empty
    int threads;
};

// Why a search ended.
enum class Ending { Complete, Stopped, WriteFailed, OutOfMemory };

struct ParallelResult {
    Ending ending;
    // The last numerator whose lines were all written: numerators.last when the search is complete,
    // else the search resumes at the numerator after it.
    int64_t last_written;
    MatchCount matches; // the matches written, or counted
    int write_error; // errno of the failed write, where one failed
    // With --record, the FNV-1a 64 checksum of the lines written (pieces.h), for the record.
    uint64_t checksum;
};

// What the search tells its caller as it goes, on the calling thread; any may be empty.
struct SearchEvents {
    // About ten times a second, with the numerators searched so far, those of chunks in hand
    // included, in part where a chunk is part done.
    std::function<void(double numerators_searched)> progress;
    // Once, where fewer threads could be started than were asked for: how many search, at least
    // one (the calling thread searches where none could be started), and how many were asked for.
    std::function<void(int threads, int asked)> fewer_threads;
    // After each chunk's lines are written, with the last numerator written: where a test asks
    // for a stop between chunks.
    std::function<void(int64_t last_written)> chunk_written;
};

// Searches, writing each chunk's lines to out as soon as every chunk before it is written. Stops
// early, within a few milliseconds, once stop is set; at the first write that fails; and where
// memory runs out; setting stop. What has been written is then every line of the numerators up to
// last_written, and no other: whole lines, written to a pipe in pieces it takes whole. A signal
// that interrupts a write which cannot go on (a pipe nobody reads) stops the search there, once it
// has set stop. Throws nothing.
ParallelResult search_in_parallel(const ParallelSearch &search, std::FILE *out, std::atomic<bool> &stop,
                                  const SearchEvents &events);

// Writes text after the lines, as they are written: whole, or where the output is a file and the
// write fails, none of it; false, with write_error set, where it failed, and with write_error 0
// where it was stopped. For the record, which must follow every line whole.
bool write_after_lines(std::FILE *out, const std::string &text, const std::atomic<bool> &stop, int &write_error);
