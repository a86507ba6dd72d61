// The 16-bit formats' search, written once over a set of binary32 lane operations (Floats), and
// each kernel's entry for every format, over the screen (search_tiles.h, included here). Each
// vector kernel file includes it inside its own target region, as the screen.
//
// Floats supplies: Vector, kWidth binary32 lanes; broadcast, divide (IEEE's, rounded to nearest);
// Integers, as many 32-bit integer lanes, with first_integers (1, 2, ..., kWidth), next_integers
// (each lane plus kWidth) and to_floats (converted, exactly below 2^24); round_to_precision<Dropped>
// (each lane's value rounded to 24 - Dropped bits, ties to even, on its bits); and lanes_between
// (whether each lane lies in lowest .. highest, one mask bit a lane, lane 0 lowest).

#pragma once

#include "search_tiles.h"

namespace {

// The search: every pair divided, in binary32 lanes, and each quotient compared with the binary32
// values that round to the reference.
//
// A pair matches where the binary32 quotient of the two integers' values in the format, rounded
// to the format, is the reference (format_quotient: rounding twice is exact here). Rounding is
// monotonic, so the binary32 values that round to the reference are an interval of them, lowest
// .. highest (narrow_interval), and a pair matches exactly where its binary32 quotient lies in it:
// two comparisons a lane instead of a rounding.
//
// The denominators' values in the format come from their binary32 values, which are the integers
// themselves up to 2^24: a binary32 value with 24 - Dropped significant bits rounded to nearest,
// ties to even, at the Dropped low bits of its significand, is its bits plus half of the last kept
// bit's weight, less one unless that bit is odd, with the Dropped bits then cleared: a carry out of
// the significand raises the exponent, as rounding up to the next power of two does. That holds
// for normal values, which every integer from 1 is, and for binary16 up to 65519, which rounds to
// 65504; past it binary16's integers are infinite, and the kernels' bound ends there. A numerator's
// value is worked out once for its row (narrow_integer). The quotients of values from 1 to 2^24
// are normal binary32 values.
//
// Every pair is divided and compared in a lane of its own; the lanes past the bound in a row's
// last vector are divided too, and not reported. A row is at most 2^24 pairs, a few milliseconds,
// so the stop flag is read between rows, and a row's matches are reported as they are found.
// One row, in runs of kRunVectors vectors: a run's loop divides and compares with no call in it, so
// that its constants stay in registers, and only a run with a match has its lanes reported. The
// denominators' values are the same in every row, so those up to kTableDenominators are worked out
// once a search into a table, and a vector of them is one load: with the rounding's five integer
// operations a vector beside the division, the vector units, not the divider, set the pace. Past
// the table they are worked out as the row goes, from integer lanes.
constexpr int32_t kRunVectors = 64;
constexpr int32_t kTableDenominators = 1 << 16;

template <typename Floats, int32_t Dropped>
typename Floats::Vector denominator_values(typename Floats::Integers denominators)
{
    return Floats::template round_to_precision<Dropped>(Floats::to_floats(denominators));
}

// The values of the denominators 1 .. count, rounded up to whole vectors, or null where there is no
// memory for them (the rows then work them all out as they go).
template <typename Floats, int32_t Dropped> float *denominator_table(int32_t count)
{
    const int32_t vectors = (count + Floats::kWidth - 1) / Floats::kWidth;
    float *table =
        static_cast<float *>(std::malloc(static_cast<size_t>(vectors) * sizeof(typename Floats::Vector)));
    if (table == nullptr)
        return nullptr;
    typename Floats::Integers denominators = Floats::first_integers();
    for (int32_t vector = 0; vector < vectors; ++vector) {
        Floats::store(table + vector * Floats::kWidth, denominator_values<Floats, Dropped>(denominators));
        denominators = Floats::next_integers(denominators);
    }
    return table;
}

template <typename Floats, int32_t Dropped>
void divide_row(float dividend_value, int32_t numerator, int32_t bound, NarrowInterval rounding,
                const float *table, int32_t table_end, MatchCallback on_match, void *context)
{
    using Vector = typename Floats::Vector;
    const Vector dividend = Floats::broadcast(dividend_value);
    const Vector lowest = Floats::broadcast(rounding.lowest), highest = Floats::broadcast(rounding.highest);
    uint32_t run_lanes[kRunVectors];
    for (int32_t first = 1; first <= bound; first += kRunVectors * Floats::kWidth) {
        const int32_t left = (bound - first) / Floats::kWidth + 1;
        const int32_t vectors = left < kRunVectors ? left : kRunVectors;
        uint32_t any = 0;
        if (first - 1 + vectors * Floats::kWidth <= table_end) {
            const float *values = table + (first - 1);
#pragma GCC unroll 4
            for (int32_t vector = 0; vector < vectors; ++vector) {
                const Vector quotients =
                    Floats::divide(dividend, Floats::load(values + vector * Floats::kWidth));
                run_lanes[vector] = Floats::lanes_between(quotients, lowest, highest);
                any |= run_lanes[vector];
            }
        } else {
            typename Floats::Integers denominators = Floats::integers_from(first);
#pragma GCC unroll 4
            for (int32_t vector = 0; vector < vectors; ++vector) {
                const Vector quotients =
                    Floats::divide(dividend, denominator_values<Floats, Dropped>(denominators));
                run_lanes[vector] = Floats::lanes_between(quotients, lowest, highest);
                any |= run_lanes[vector];
                denominators = Floats::next_integers(denominators);
            }
        }
        if (any == 0)
            continue;
        for (int32_t vector = 0; vector < vectors; ++vector)
            for (uint32_t lanes = run_lanes[vector]; lanes != 0; lanes &= lanes - 1) {
                const int32_t denominator = first + vector * Floats::kWidth + std::countr_zero(lanes);
                if (denominator <= bound)
                    on_match(context, numerator, denominator);
            }
    }
}

template <typename Floats, Format F>
int32_t divide_rows(double reference, int32_t bound, int32_t first_numerator, int32_t last_numerator,
                    MatchCallback on_match, void *context, SearchControl *control)
{
    constexpr int32_t kDropped = 24 - (F == Format::Binary16 ? 11 : 8);
    constexpr int32_t kMaxBound = F == Format::Binary16 ? 65519 : 1 << 24;
    if (bound > kMaxBound)
        return F == Format::Binary16 ? search_scalar_binary16(reference, bound, first_numerator,
                                                              last_numerator, on_match, context, control)
                                     : search_scalar_bfloat16(reference, bound, first_numerator,
                                                              last_numerator, on_match, context, control);

    const NarrowInterval rounding = narrow_interval(F, reference);
    const int32_t table_count = bound < kTableDenominators ? bound : kTableDenominators;
    float *table = denominator_table<Floats, kDropped>(table_count);
    // Whole vectors of it, so that a run ends inside it or goes past it.
    const int32_t table_end =
        table == nullptr ? 0 : (table_count + Floats::kWidth - 1) / Floats::kWidth * Floats::kWidth;
    const std::atomic<bool> *stop = control != nullptr ? control->stop : nullptr;
    std::atomic<int64_t> *pairs_searched = control != nullptr ? control->pairs_searched : nullptr;
    int64_t pairs = 0;
    int32_t last_searched = last_numerator;
    for (int64_t numerator = first_numerator; numerator <= last_numerator; ++numerator) {
        if (stop != nullptr && stop->load(std::memory_order_relaxed)) {
            last_searched = static_cast<int32_t>(numerator - 1);
            break;
        }
        divide_row<Floats, kDropped>(narrow_integer<F>(numerator), static_cast<int32_t>(numerator), bound,
                                     rounding, table, table_end, on_match, context);
        pairs += bound;
        if (pairs_searched != nullptr)
            pairs_searched->store(pairs, std::memory_order_relaxed);
    }
    std::free(table);
    if (control != nullptr)
        control->counts.pairs_divided += pairs;
    return last_searched;
}

// A kernel's search in each format: the screen for binary32 and binary64, the divisions for the
// 16-bit formats.
template <typename Lanes, typename Floats, Format F>
int32_t search_in_format(double reference, int32_t bound, int32_t first_numerator, int32_t last_numerator,
                         MatchCallback on_match, void *context, SearchControl *control)
{
    if constexpr (F == Format::Binary32)
        return screen_tiles<Lanes>(static_cast<float>(reference), bound, first_numerator, last_numerator,
                                   on_match, context, control);
#if QUOTIENT_SEARCH_BINARY64_SCREEN
    else if constexpr (F == Format::Binary64)
        return screen_tiles<Lanes>(reference, bound, first_numerator, last_numerator, on_match, context,
                                   control);
#endif
    else
        return divide_rows<Floats, F>(reference, bound, first_numerator, last_numerator, on_match, context,
                                      control);
}

} // namespace
