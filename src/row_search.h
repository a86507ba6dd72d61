// The search by rows: for each numerator, the denominators whose quotient is the value, found as
// the two ends of one interval rather than pair by pair, and the matches counted in closed form
// where every integer up to the bound is exact in the format. Its cost is a few divisions a row,
// or a few for the whole count, and then the output's own; the exhaustive kernels
// (quotient_search.h) test every pair and are what it is checked against.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include <boost/multiprecision/cpp_int.hpp>

#include "formats.h"

// A count of matches: up to bound^2, which passes 2^64 from a bound of 2^32.
using MatchCount = boost::multiprecision::uint128_t;

// The denominators first .. last of a row; empty where first > last.
struct Denominators {
    int64_t first, last;
    bool empty() const { return first > last; }
    int64_t size() const { return empty() ? 0 : last - first + 1; }
};

// Numerators first .. last that share their denominators: those whose value in the format is the
// same, as the quotient sees a numerator only through its value.
struct RowRun {
    int64_t first_numerator, last_numerator;
    Denominators denominators;
};

// The denominators j, 1 <= j <= bound, whose quotient numerator / j in the format (format_quotient)
// is value, a positive finite value of the format. bound is at most the format's largest bound
// (kLargestBound at most), 1 <= numerator <= bound. Sets the rounding to nearest for its divisions and
// gives the caller's back.
Denominators row_denominators(Format format, double value, int64_t bound, int64_t numerator);

// The largest integer whose value in the format is that of n: every integer from n to it converts
// to the same value. n itself where the format holds n exactly.
int64_t last_of_same_value(Format format, int64_t n);

// Receives each run of numerators that has matches, in ascending order. Must not throw.
using RunCallback = void (*)(void *context, const RowRun &run);

// Reports, in order, every run of the numerators first_numerator .. last_numerator (clipped to
// 1 .. bound) with its matching denominators, leaving out the runs with none. stop, if not null,
// is read after every run; once it is true, the search ends early. numerators_searched, if not
// null, is given the numerators searched so far as often. Returns the last numerator searched to
// the end: every run up to it has been reported, and none after it.
int64_t search_rows(Format format, double value, int64_t bound, int64_t first_numerator, int64_t last_numerator,
                    RunCallback on_run, void *context, const std::atomic<bool> *stop = nullptr,
                    std::atomic<int64_t> *numerators_searched = nullptr);

// The largest bound up to which a count in lowest terms is worked out in closed form: it takes
// about 4 sqrt(bound) floor sums, a fraction of a second here.
inline constexpr int64_t kLowestTermsClosedFormBound = int64_t{1} << 30;

// Whether count_in_closed_form answers for the bound: every integer up to it is exact in the
// format, and in lowest terms the bound is at most kLowestTermsClosedFormBound.
bool counts_in_closed_form(Format format, int64_t bound, bool lowest_terms = false);

// The matches of the numerators first_numerator .. last_numerator (clipped to 1 .. bound), each
// against every denominator up to bound, by floor sums in O(log bound) steps; in lowest terms,
// those with gcd(i, j) = 1, by Moebius inversion over those sums. Needs counts_in_closed_form.
MatchCount count_in_closed_form(Format format, double value, int64_t bound, int64_t first_numerator,
                                int64_t last_numerator, bool lowest_terms = false);

// The same count by rows, each run's denominators times its numerators: for any bound the rows
// take, at their pace. stop and numerators_searched as for search_rows; the count is of the
// numerators up to the one returned in last_searched.
MatchCount count_by_rows(Format format, double value, int64_t bound, int64_t first_numerator,
                         int64_t last_numerator, int64_t &last_searched, const std::atomic<bool> *stop = nullptr,
                         std::atomic<int64_t> *numerators_searched = nullptr);

// The count's decimal digits in text, which holds any (2^128 has 39), ended by a NUL; returns text.
// It takes no memory, so that a count can be said where memory has run out.
const char *count_digits(const MatchCount &count, char (&text)[40]);

// The count in decimal.
std::string count_text(const MatchCount &count);
