// The vector search, written once over a set of lane operations (Lanes). Each vector kernel file
// includes it, inside its own target region where the instruction set is not the baseline, so
// every function here is compiled, and inlined, for that file's instruction set.
//
// Every kernel supplies: Vector, kWidth 16-bit lanes; kRows, denominators per tile; kBias, added to
// every difference so that the CPU's own minimum orders the differences as unsigned numbers;
// broadcast, load (kWidth residues from an array aligned to 64 bytes), subtract (lane by lane,
// mod 2^16), minimum; any_at_most (whether some lane is at most the limit's lane) and
// lanes_at_most (the same as a bit mask, kMaskBitsPerLane bits a lane, lane 0 lowest, only the
// lowest bit of a lane's set).
//
// No std headers here: they are included before the target region opens, so that no inline
// library function is compiled for an instruction set the CPU may lack.

#pragma once

namespace {

// The screen: an exact necessary condition on 16-bit integers, for every pair.
//
// Let the reference be q = m * 2^e, positive and normal, so that 2^23 <= m < 2^24 (a subnormal one
// is below), and let U = 2^(e-1), half the spacing of the binary32 values above q. The spacing
// below q is the same, or half of it when m = 2^23, so a real x rounds to q only if |x - q| <= U.
// Let k be the bit width of the bound, so that j <= bound < 2^k, and define, for
// 1 <= i, j <= bound <= 2^24,
//   a_j = floor((m * j + 2^(k-1)) / 2^k),  b_i = floor(i * 2^s) with s = -e - k,
//   w = 0 when s >= 0 (then i * 2^s is an integer), else w = 1.
//
// Claim: if the binary32 quotient of i / j is q, then a_j - b_i is in {0, ..., w}.
// Proof. |i / j - q| <= U; multiplied by j * 2^-e, |i * 2^-e - m * j| <= j / 2 < 2^(k-1). With
// Y = m * j + 2^(k-1) this is Y - 2^k < i * 2^-e < Y, and divided by 2^k,
//   a_j - 1 <= Y / 2^k - 1 < i * 2^s < Y / 2^k < a_j + 1,
// so b_i = floor(i * 2^s) is a_j - 1 or a_j, and when i * 2^s is an integer it is a_j.
//
// The screen computes a_j exactly, m * j + 2^(k-1) < 2^48 + 2^24 in 64-bit integers, and from it
// and b_i two values a match has within w of each other:
//
// - s < 0 (w = 1): c_j = a_j and d_i = b_i, i shifted right by -s; a match has c_j - d_i in {0, 1}.
// - s >= 0 (w = 0): a match has a_j = b_i = i * 2^s, so a_j is a multiple of 2^s and a_j / 2^s = i.
//   A row whose a_j is a multiple of 2^s has c_j = a_j / 2^s, and d_i = i: a match has c_j = d_i.
//   A row whose a_j is not has no c_j, and no match. (For s of 64 and more the shift is taken as 63:
//   a_j < 2^49, so a_j / 2^63 is 0 and a_j mod 2^63 is a_j, as with the shift itself.)
//
// A subnormal reference is q = m * 2^-149 with 1 <= m < 2^23: no hidden bit, and the spacing
// 2^-149 on both sides of q (below the smallest lies 0, above the largest the smallest normal
// value, 2^23 * 2^-149, each 2^-149 away; no spacing is halved, as that needs a neighbour below
// with a smaller exponent). So with e = -149, the e of the biased exponent 1, a real x rounds to q
// only if |x - q| <= U = 2^(e-1) again, and the claim's proof holds as written: it uses m only in
// m * j, never its hidden bit, and m * j + 2^(k-1) is smaller still. With k <= 25, s = 149 - k is
// 124 to 148, w = 0, and the shifts are those of the biased exponent 1: a row has c_j = 0 where
// m * j + 2^(k-1) < 2^k (a_j = 0, a multiple of 2^s) and no c_j elsewhere. A match needs a_j = i * 2^s, which
// no pair has (a_j < 2^47, i * 2^s >= 2^124), and so no pair passes; that agrees with the integers,
// as every i / j is at least 2^-31, a normal value. The pairs are not skipped for it: their
// residues are computed and each takes its lane of the test, as with any reference, at the same
// cost a pair.
//
// binary64 is the same with p = 53: q = m * 2^e with 2^52 <= m < 2^53 and e = E - 1075 (or
// m < 2^52 and e = -1074 for a subnormal q), U = 2^(e-1) as above, and the proof holds word for
// word, as it uses only that i and j are the integers divided: every integer below 2^53 is a
// binary64 value, so the claim covers every bound up to 2^31 - 1, k <= 31. x_j = m * j + 2^(k-1) <
// 2^84 + 2^30 is computed in 128-bit integers, once a row; a_j = x_j >> k <= m + 1 and c_j fit in
// 64 bits, as does d_i. Past x_j, nothing below depends on the format: the same residues, the
// same test. A subnormal binary64 q has s = 1074 - k >= 1043, and no pair passes, as above.
//
// The screen tests c_j - d_i in {0, ..., w} on 16-bit residues, for one block of numerators
// first .. last (at most 16384) at a time. d_i does not decrease with i, so the block's d_i lie in
// d_first .. d_last; let D = d_first - 1 and L = d_last - d_first + 1 + w, at most 16385, and keep
//   B_i = d_i - D, in 1 .. L - w,
//   A_j = c_j - D where the row has a c_j and 1 <= c_j - D <= L, and A_j = 0 otherwise.
// Claim: (A_j - B_i) mod 2^16 <= w exactly when the row has a c_j and c_j - d_i is in {0, ..., w}.
// Proof. If c_j - d_i is in {0, ..., w}, then c_j - D = (c_j - d_i) + B_i is in 1 .. L, so
// A_j - B_i = c_j - d_i. Otherwise either A_j = 0, and (A_j - B_i) mod 2^16 = 2^16 - B_i >=
// 2^16 - L > w; or A_j - B_i = c_j - d_i, which lies in 1 - L .. L - 1 and outside 0 .. w, and
// mod 2^16 is then above w too (a negative one becomes at least 2^16 - L + 1).
// So a pair passes the screen exactly when it passes the claim's test: every match passes, and
// the residues add no pair by wrapping around 2^16. No floating-point value enters the screen, so
// its answer does not depend on how the CPU rounds.
//
// A pair that passes is decided by binary32 division, as the scalar loops decide every pair:
// only division decides what is reported.
//
// The tiles: a block of numerators has its residues B_i computed once, into an array; each tile
// of kRows denominators then keeps, for each of its rows, the running minimum of A_j - B_i over the
// whole block: a subtract and a minimum for every vector of pairs. A row whose minimum is at most
// w is scanned again, vector by vector, and each pair that passes there is divided. The tiles go
// through the denominators in order, and what a numerator matched is kept until the block ends,
// then reported in the order of the two loops. Nothing here depends on the block's size, as long
// as it is at most 16384 numerators and a whole number of vectors: any size gives the same answer,
// and the blocks of one search need not all be the same size.
//
// A numerator's matches are few and adjacent. Let j < j' both match i. Both i / j and i / j' lie
// in the interval that rounds to q, which is at most 2^e wide (U above q, U or U / 2 below), and
// i / j' >= q - U = (m - 1/2) * 2^e, so
//   2^e >= i / j - i / j' = (i / j') * (j' - j) / j >= (m - 1/2) * 2^e * (j' - j) / j,
// that is, j >= (m - 1/2) * (j' - j). With m >= 2^23 and j' <= 2^24: j' - j = 2 would need
// j >= 2^24 - 1 and so j' > 2^24; hence j' = j + 1. So a numerator has at most two matches, they
// are adjacent, and a second one needs j >= 2^23 - 1/2, that is j >= 2^23. In binary64, m >= 2^52 and
// j < 2^31, so j' - j = 1 already needs j >= 2^52 - 1/2: a numerator has at most one match. A block keeps, for each
// numerator, only the first denominator that matched, found first as the denominators ascend,
// and when the block is reported the pair after it is divided again too. Nothing a block keeps
// can fill up. A subnormal reference has no match at all, and a block keeps nothing.
constexpr int32_t kMatchSpan = 1;

// The layout: the block's size is chosen for each search (screen_parameters), as the share of
// rows that pass depends on it. A row passes only where its c_j lies within w above some d_i of
// the block, and the c_j of the rows run evenly from 0 to c_bound: a block's L values are met by
// about L / (c_bound + 1) of the rows that have a c_j (one in 2^s for most references, one in R for
// a fraction P / R with a small R, where the matches themselves are that dense). Small blocks keep
// that share to about 1 % whatever the reference, and large ones, where it is rare anyway, spread
// each tile's fixed cost (the rows' residues, the call, the stores of the minima and the check)
// over more pairs. Numerators whose d_i is above c_bound meet no row at all, and take the largest
// (for a subnormal reference c_bound is 0, and every numerator is above it).

// The numerators first, ..., first + count - 1 of a block, their residues B_i less the kernel's
// bias, padded to whole vectors with the last numerator's, and the window of values its residues
// keep.
struct NumeratorBlock {
    int32_t first, count, vectors;
    const uint16_t *residues;
    ResidueWindow window;
};

// Scans one row whose minimum passed: every pair of it that passes is divided, and a numerator's
// first match is kept. The lanes that pass are found first, by a loop with no call in it, so that
// it keeps its registers to itself; only then are they divided.
template <typename Lanes, typename Real>
void decide_row(Real reference, const NumeratorBlock &block, int32_t denominator,
                typename Lanes::Vector denominator_residues, typename Lanes::Vector limit,
                const ScreenScratch &scratch, ScreenCounts &counts)
{
    int32_t passed = 0;
    for (int32_t vector = 0; vector < block.vectors; ++vector) {
        const uint32_t lanes = Lanes::lanes_at_most(
            Lanes::subtract(denominator_residues, Lanes::load(block.residues + vector * Lanes::kWidth)),
            limit);
        if (lanes != 0)
            scratch.passed[passed++] = PassedLanes{vector, lanes};
    }
    for (int32_t k = 0; k < passed; ++k) {
        for (uint32_t lanes = scratch.passed[k].lanes; lanes != 0; lanes &= lanes - 1) {
            const int32_t offset =
                scratch.passed[k].vector * Lanes::kWidth + std::countr_zero(lanes) / Lanes::kMaskBitsPerLane;
            // Lanes past the block's end repeat its last numerator.
            if (offset >= block.count || scratch.first_denominator[offset] != 0)
                continue;
            ++counts.pairs_divided;
            if (quotient_is(reference, block.first + offset, denominator))
                scratch.first_denominator[offset] = denominator;
        }
    }
}

// The hot loop: the running minima of one tile's kRows rows over the block. It is a function of
// its own, with its rows in and out through memory, so that the register allocator sees nothing
// else: inlined beside the calls that scan rows again, GCC spilled rows and copied registers
// inside the loop. The rows are unrolled by pragma rather than left to the optimiser, so that
// they stay in registers at -O2 too.
template <typename Lanes>
[[gnu::noinline]] void tile_minima(const NumeratorBlock &block,
                                   const uint16_t (&denominator_residues)[Lanes::kRows],
                                   typename Lanes::Vector (&smallest)[Lanes::kRows])
{
    using Vector = typename Lanes::Vector;
    constexpr int32_t kRows = Lanes::kRows;

    Vector denominators[kRows], row_smallest[kRows];
    const Vector first_numerators = Lanes::load(block.residues);
#pragma GCC unroll 16
    for (int32_t row = 0; row < kRows; ++row) {
        denominators[row] = Lanes::broadcast(denominator_residues[row]);
        row_smallest[row] = Lanes::subtract(denominators[row], first_numerators);
    }
    for (int32_t vector = 1; vector < block.vectors; ++vector) {
        const Vector numerators = Lanes::load(block.residues + vector * Lanes::kWidth);
#pragma GCC unroll 16
        for (int32_t row = 0; row < kRows; ++row)
            row_smallest[row] =
                Lanes::minimum(Lanes::subtract(denominators[row], numerators), row_smallest[row]);
    }
#pragma GCC unroll 16
    for (int32_t row = 0; row < kRows; ++row)
        smallest[row] = row_smallest[row];
}

// One tile of kRows denominators, from first_denominator on, against the block. Rows past the
// bound repeat the last denominator, and are not scanned again.
template <typename Lanes, typename Real>
void screen_tile(Real reference, const ScreenParameters<Real> &parameters, int32_t bound,
                 const NumeratorBlock &block, int64_t first_denominator, typename Lanes::Vector limit,
                 const ScreenScratch &scratch, ScreenCounts &counts)
{
    constexpr int32_t kRows = Lanes::kRows;
    uint16_t denominator_residues[kRows];
    for (int32_t row = 0; row < kRows; ++row) {
        const int32_t denominator =
            first_denominator + row <= bound ? static_cast<int32_t>(first_denominator + row) : bound;
        denominator_residues[row] = denominator_residue(parameters, denominator, block.window);
    }
    typename Lanes::Vector smallest[kRows];
    tile_minima<Lanes>(block, denominator_residues, smallest);
    // One check for the whole tile, as most tiles have no row that passed.
    typename Lanes::Vector tile_smallest = smallest[0];
    for (int32_t row = 1; row < kRows; ++row)
        tile_smallest = Lanes::minimum(tile_smallest, smallest[row]);
    if (!Lanes::any_at_most(tile_smallest, limit))
        return;
    for (int32_t row = 0; row < kRows && first_denominator + row <= bound; ++row) {
        if (Lanes::any_at_most(smallest[row], limit)) {
            ++counts.rows_scanned_again;
            decide_row<Lanes>(reference, block, static_cast<int32_t>(first_denominator + row),
                              Lanes::broadcast(denominator_residues[row]), limit, scratch, counts);
        }
    }
}

// The scalar loops of the reference's format.
inline int32_t search_scalar_of(float reference, int32_t bound, int32_t first_numerator, int32_t last_numerator,
                                MatchCallback on_match, void *context, SearchControl *control)
{
    return search_scalar(reference, bound, first_numerator, last_numerator, on_match, context, control);
}
inline int32_t search_scalar_of(double reference, int32_t bound, int32_t first_numerator, int32_t last_numerator,
                                MatchCallback on_match, void *context, SearchControl *control)
{
    return search_scalar_binary64(reference, bound, first_numerator, last_numerator, on_match, context, control);
}

// The numerators first_numerator .. last_numerator, each against the denominators 1 .. bound, in
// blocks of the layout's size from first_numerator on, as SearchKernel::search.
template <typename Lanes, typename Real>
int32_t screen_tiles(Real reference, int32_t bound, int32_t first_numerator, int32_t last_numerator,
                     MatchCallback on_match, void *context, SearchControl *control)
{
    using Vector = typename Lanes::Vector;

    ScreenParameters<Real> parameters;
    if (!screen_parameters(reference, bound, parameters)) {
        // Whatever the screen's proof does not cover.
        return search_scalar_of(reference, bound, first_numerator, last_numerator, on_match, context, control);
    }
    // Every block size is a power of two of at least kMinBlockNumerators: whole vectors.
    static_assert(kMinBlockNumerators % Lanes::kWidth == 0, "a block is whole vectors");
    // Room for every block: past the last reachable numerator blocks take the largest size.
    const ScreenScratch scratch =
        allocate_screen_scratch(block_numerators_from(parameters, last_numerator), Lanes::kWidth);
    if (scratch.memory == nullptr) {
        // No memory for the blocks: the same answer, by division.
        return search_scalar_of(reference, bound, first_numerator, last_numerator, on_match, context, control);
    }
    const Vector limit = Lanes::broadcast(static_cast<uint16_t>(parameters.tolerance + Lanes::kBias));

    const std::atomic<bool> *stop = control != nullptr ? control->stop : nullptr;
    std::atomic<int64_t> *pairs_searched = control != nullptr ? control->pairs_searched : nullptr;
    ScreenCounts counts{};
    int64_t pairs_of_blocks_done = 0;
    int32_t last_searched = last_numerator;
    int32_t count = 0;
    // 64-bit counters, so that the last block or tile at a bound of INT32_MAX (binary64) ends the
    // loop instead of overflowing it.
    for (int64_t first_of_block = first_numerator; first_of_block <= last_numerator; first_of_block += count) {
        const int32_t first = static_cast<int32_t>(first_of_block);
        const int32_t block_numerators = block_numerators_from(parameters, first);
        count = last_numerator - first < block_numerators ? last_numerator - first + 1 : block_numerators;
        const uint64_t lowest = numerator_value(parameters, first);
        const ResidueWindow window{lowest - 1, numerator_value(parameters, first + (count - 1)) - lowest + 1 +
                                                   parameters.tolerance};
        const NumeratorBlock block{first, count, (count + Lanes::kWidth - 1) / Lanes::kWidth,
                                   scratch.residues, window};
        for (int32_t offset = 0; offset < block.vectors * Lanes::kWidth; ++offset) {
            const int32_t numerator = first + (offset < count ? offset : count - 1);
            scratch.residues[offset] =
                static_cast<uint16_t>(numerator_residue(parameters, numerator, window) - Lanes::kBias);
        }
        for (int32_t offset = 0; offset < count; ++offset)
            scratch.first_denominator[offset] = 0;

        // Asked once a tile, a few thousand times a second at most, and told how far the block has
        // come: a block cut short is not reported.
        bool stopped = false;
        int64_t rows_screened = 0;
        for (int64_t first_denominator = 1; first_denominator <= bound && !stopped;
             first_denominator += Lanes::kRows) {
            screen_tile<Lanes>(reference, parameters, bound, block, first_denominator, limit, scratch,
                               counts);
            rows_screened =
                first_denominator - 1 + Lanes::kRows < bound ? first_denominator - 1 + Lanes::kRows : bound;
            if (pairs_searched != nullptr)
                pairs_searched->store(pairs_of_blocks_done + rows_screened * count,
                                      std::memory_order_relaxed);
            stopped = stop != nullptr && stop->load(std::memory_order_relaxed);
        }
        counts.rows += rows_screened;
        if (stopped && rows_screened < bound) {
            last_searched = first - 1;
            break;
        }
        pairs_of_blocks_done += int64_t{bound} * count;

        for (int32_t offset = 0; offset < count; ++offset) {
            const int32_t first_match = scratch.first_denominator[offset];
            if (first_match != 0) {
                const int32_t last = first_match <= bound - kMatchSpan ? first_match + kMatchSpan : bound;
                counts.pairs_divided += last - first_match + 1;
                report_matches(reference, first + offset, first_match, last, on_match, context);
            }
        }
        if (stopped) {
            last_searched = first + (count - 1);
            break;
        }
    }
    free_screen_scratch(scratch);
    if (control != nullptr) {
        control->counts.rows += counts.rows;
        control->counts.rows_scanned_again += counts.rows_scanned_again;
        control->counts.pairs_divided += counts.pairs_divided;
    }
    return last_searched;
}

} // namespace
