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

namespace {

// The screen: an exact necessary condition on 16-bit integers, for every pair.
//
// Let the reference be q = m * 2^e, positive and normal, so that 2^23 <= m < 2^24, and let
// U = 2^(e-1), half the spacing of the binary32 values above q. The spacing below q is the same,
// or half of it when m = 2^23, so a real x rounds to q only if |x - q| <= U. Let k be the bit width
// of the bound, so that j <= bound < 2^k, and define, for 1 <= i, j <= bound <= 2^24,
//   a_j = floor((m * j + 2^(k-1)) / 2^k),  b_i = floor(i * 2^s) with s = -e - k,
//   w = 0 when s >= 0 (then i * 2^s is an integer), else w = 1.
//
// Claim: if the binary32 quotient of i / j is q, then a_j - b_i is in {0, ..., w}.
// Proof. |i / j - q| <= U; multiplied by j * 2^-e, |i * 2^-e - m * j| <= j / 2 < 2^(k-1). With
// Y = m * j + 2^(k-1) this is Y - 2^k < i * 2^-e < Y, and divided by 2^k,
//   a_j - 1 <= Y / 2^k - 1 < i * 2^s < Y / 2^k < a_j + 1,
// so b_i = floor(i * 2^s) is a_j - 1 or a_j, and when i * 2^s is an integer it is a_j.
//
// The screen computes both exactly: m * j + 2^(k-1) < 2^48 + 2^24 in 64-bit integers, and b_i is
// a shift of i. It keeps only their residues mod 2^16, A_j and B_i, and a pair passes when
// (A_j - B_i) mod 2^16 <= w. That residue is (a_j - b_i) mod 2^16, and reducing mod 2^16 maps
// {0, ..., w} onto itself: every match still passes. Working mod 2^16 only adds pairs that pass
// (aliases, about (w + 1) / 65536 of all pairs); it removes none. No floating-point value enters
// the screen, so its answer does not depend on how the CPU rounds.
//
// A pair that passes is decided by binary32 division, as the scalar loops decide every pair:
// only division decides what is reported.
//
// The tiles: a block of kBlockNumerators numerators has its residues B_i computed once, into an
// array; each tile of kRows denominators then keeps, for each of its rows, the running minimum of
// A_j - B_i over the whole block: a subtract and a minimum for every vector of pairs. A row whose
// minimum is at most w is scanned again, vector by vector, and each pair that passes there is
// divided at once. The tiles go through the denominators in order, and what a numerator matched
// is kept until the block ends, then reported in the order of the two loops.
//
// A numerator's matches are few and adjacent. Let j < j' both match i. Both i / j and i / j' lie
// in the interval that rounds to q, which is at most 2^e wide (U above q, U or U / 2 below), and
// i / j' >= q - U = (m - 1/2) * 2^e, so
//   2^e >= i / j - i / j' = (i / j') * (j' - j) / j >= (m - 1/2) * 2^e * (j' - j) / j,
// that is, j >= (m - 1/2) * (j' - j). With m >= 2^23 and j' <= 2^24: j' - j = 2 would need
// j >= 2^24 - 1 and so j' > 2^24; hence j' = j + 1. So a numerator has at most two matches, they
// are adjacent, and a second one needs j >= 2^23 - 1/2, that is j >= 2^23. A block keeps, for each
// numerator, only the first denominator that matched, found first as the denominators ascend,
// and when the block is reported the pair after it is divided again too. Nothing a block keeps
// can fill up.
constexpr int32_t kMatchSpan = 1;

// The block's size weighs each tile's fixed cost (the rows' residues, the call, the stores of the
// minima and the check, about 25 cycles) against the scratch memory. A row whose minimum passes is
// scanned again over the whole block, but for a given reference about the same share of rows
// passes in every block once it holds a few hundred numerators, so the rescans cost the same
// whatever the size. On a Zen 4, 16384 numerators ran 4 % faster than 2048, and 32768 only 1 %
// faster again for twice the memory. The residues, 32 KiB, fill a Zen 3's or Zen 4's L1 data
// cache, but they are read in order, one vector for every 7 to 14 rows' worth of vector work, a
// few bytes a cycle that every x86-64 CPU's prefetcher brings in from L2 in time. The first
// matches take 64 KiB, and are touched only where a pair passed.
constexpr int32_t kBlockNumerators = 16384;

// For each numerator of a block, the first denominator that matched it, or 0.
struct BlockMatches {
    int32_t first_denominator[kBlockNumerators];
};

// The numerators first, ..., first + count - 1 of a block, their residues B_i less the kernel's
// bias, padded to whole vectors with the last numerator's.
struct NumeratorBlock {
    int32_t first, count, vectors;
    const uint16_t *residues;
};

// Scans one row whose minimum passed: every pair of it that passes is divided, and a numerator's
// first match is kept.
template <typename Lanes>
void decide_row(float reference, const NumeratorBlock &block, int32_t denominator,
                typename Lanes::Vector denominator_residues, typename Lanes::Vector limit,
                BlockMatches &matches)
{
    for (int32_t vector = 0; vector < block.vectors; ++vector) {
        const typename Lanes::Vector differences =
            Lanes::subtract(denominator_residues, Lanes::load(block.residues + vector * Lanes::kWidth));
        for (uint32_t passed = Lanes::lanes_at_most(differences, limit); passed != 0; passed &= passed - 1) {
            const int32_t offset =
                vector * Lanes::kWidth + std::countr_zero(passed) / Lanes::kMaskBitsPerLane;
            // Lanes past the block's end repeat its last numerator.
            if (offset < block.count && matches.first_denominator[offset] == 0 &&
                quotient_is(reference, block.first + offset, denominator))
                matches.first_denominator[offset] = denominator;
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
template <typename Lanes>
void screen_tile(float reference, const ScreenParameters &parameters, int32_t bound,
                 const NumeratorBlock &block, int32_t first_denominator, typename Lanes::Vector limit,
                 BlockMatches &matches)
{
    constexpr int32_t kRows = Lanes::kRows;
    uint16_t denominator_residues[kRows];
    for (int32_t row = 0; row < kRows; ++row) {
        const int32_t denominator = first_denominator + row <= bound ? first_denominator + row : bound;
        denominator_residues[row] = denominator_residue(parameters, denominator);
    }
    typename Lanes::Vector smallest[kRows];
    tile_minima<Lanes>(block, denominator_residues, smallest);
    // One check for the whole tile, as most tiles have no row that passed.
    typename Lanes::Vector tile_smallest = smallest[0];
    for (int32_t row = 1; row < kRows; ++row)
        tile_smallest = Lanes::minimum(tile_smallest, smallest[row]);
    if (!Lanes::any_at_most(tile_smallest, limit))
        return;
    for (int32_t row = 0; row < kRows && first_denominator + row <= bound; ++row)
        if (Lanes::any_at_most(smallest[row], limit))
            decide_row<Lanes>(reference, block, first_denominator + row,
                              Lanes::broadcast(denominator_residues[row]), limit, matches);
}

// The numerators first_numerator .. last_numerator, each against the denominators 1 .. bound, in
// blocks of kBlockNumerators from first_numerator on.
template <typename Lanes>
void screen_tiles(float reference, int32_t bound, int32_t first_numerator, int32_t last_numerator,
                  MatchCallback on_match, void *context)
{
    using Vector = typename Lanes::Vector;
    static_assert(kBlockNumerators % Lanes::kWidth == 0, "a block is whole vectors");

    ScreenParameters parameters;
    if (!screen_parameters(reference, bound, parameters)) {
        // Whatever the screen's proof does not cover.
        search_scalar(reference, bound, first_numerator, last_numerator, on_match, context);
        return;
    }
    const Vector limit = Lanes::broadcast(static_cast<uint16_t>(parameters.tolerance + Lanes::kBias));

    alignas(64) uint16_t residues[kBlockNumerators];
    BlockMatches matches;
    for (int32_t first = first_numerator; first <= last_numerator; first += kBlockNumerators) {
        const int32_t count =
            last_numerator - first < kBlockNumerators ? last_numerator - first + 1 : kBlockNumerators;
        const NumeratorBlock block{first, count, (count + Lanes::kWidth - 1) / Lanes::kWidth, residues};
        for (int32_t offset = 0; offset < block.vectors * Lanes::kWidth; ++offset) {
            const int32_t numerator = first + (offset < count ? offset : count - 1);
            residues[offset] = static_cast<uint16_t>(numerator_residue(parameters, numerator) - Lanes::kBias);
        }
        for (int32_t offset = 0; offset < count; ++offset)
            matches.first_denominator[offset] = 0;

        for (int32_t first_denominator = 1; first_denominator <= bound; first_denominator += Lanes::kRows)
            screen_tile<Lanes>(reference, parameters, bound, block, first_denominator, limit, matches);

        for (int32_t offset = 0; offset < count; ++offset) {
            const int32_t first_match = matches.first_denominator[offset];
            if (first_match != 0)
                report_matches(reference, first + offset, first_match,
                               first_match <= bound - kMatchSpan ? first_match + kMatchSpan : bound, on_match,
                               context);
        }
    }
}

} // namespace
