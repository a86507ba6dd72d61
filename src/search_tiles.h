// The vector search, written once over a set of lane operations (Lanes). Each vector kernel file
// includes it, inside its own target region where the instruction set is not the baseline, so
// every function here is compiled, and inlined, for that file's instruction set.
//
// Every kernel supplies: Vector, kWidth (floats per vector), kRows (numerators per tile),
// broadcast and lane_offsets (0, 1, ..., kWidth - 1), add.
// The dividing kernel adds divide and any_equal (whether some lane is equal and ordered).
// The screening kernels add kBlockVectors (vectors of denominators per block),
// negated_multiply_add (c - a * b, rounded once), and what a row keeps of its test values:
// Passes, no_passes (nothing passed yet), add_test (folds in a row's vector of test values; the
// row, a constant once the loop over rows is unrolled, lets a kernel fold rows differently) and
// any_passed (whether some lane saw a value t with |t| < 2).
//
// No std headers here: they are included before the target region opens, so that no inline
// library function is compiled for an instruction set the CPU may lack.

namespace {

// The denominators first, first + 1, ..., first + kWidth - 1.
template <typename Lanes> typename Lanes::Vector denominators_from(int32_t first)
{
    return Lanes::add(Lanes::lane_offsets(), Lanes::broadcast(static_cast<float>(first)));
}

// Where the vector of denominators that starts at j begins: the last one is pulled back to end at
// bound, overlapping its predecessor, so that no denominator is left for a scalar tail.
template <typename Lanes> int32_t vector_start(int32_t j, int32_t bound)
{
    return j <= bound - Lanes::kWidth ? j : bound - Lanes::kWidth + 1;
}

// The search that divides every pair, for CPUs without FMA: a tile of kRows numerators is tested
// against each vector of denominators, and each row only remembers whether anything matched. A row
// that did is walked again, in order, to report its matches; matches are rare, so this costs
// nothing, and it keeps the order of the two loops in what is reported.
template <typename Lanes>
void divide_tiles(float reference, int32_t bound, MatchCallback on_match, void *context)
{
    using Vector = typename Lanes::Vector;
    constexpr int32_t kRows = Lanes::kRows;

    int32_t first_row = 1;
    if (bound >= Lanes::kWidth) {
        const Vector references = Lanes::broadcast(reference);
        for (; first_row <= bound - kRows + 1; first_row += kRows) {
            Vector numerators[kRows];
            bool matched[kRows];
            for (int32_t row = 0; row < kRows; ++row) {
                numerators[row] = Lanes::broadcast(static_cast<float>(first_row + row));
                matched[row] = false;
            }
            for (int32_t j = 1; j <= bound; j += Lanes::kWidth) {
                const Vector denominators = denominators_from<Lanes>(vector_start<Lanes>(j, bound));
                for (int32_t row = 0; row < kRows; ++row)
                    matched[row] |=
                        Lanes::any_equal(Lanes::divide(numerators[row], denominators), references);
            }
            for (int32_t row = 0; row < kRows; ++row)
                if (matched[row])
                    report_matches(reference, first_row + row, 1, bound, on_match, context);
        }
    }
    // Rows that do not fill a tile, and bounds narrower than one vector.
    for (; first_row <= bound; ++first_row)
        report_matches(reference, first_row, 1, bound, on_match, context);
}

// The largest power of two at most n, for n >= 1.
inline int32_t power_of_two_at_most(int32_t n)
{
    int32_t power = 1;
    while (power <= n / 2)
        power *= 2;
    return power;
}

// The screen: a test every pair must pass for its quotient to be the reference q, one FMA a pair.
//
// Let q = m * 2^e with 2^23 <= m < 2^24, U = 2^(e-1) half the spacing of floats above q, and L the
// half-gap below it (L = U, or U / 2 when m = 2^23). A real x rounds to q only if
// q - L <= x <= q + U (the end points round to q when m is even, and are kept either way).
//
// A block of denominators has J as its largest, and 2^k <= J < 2^(k+1). The block is searched
// scaled by S = 1 / (U * 2^k), a power of two: with q' = q * S and i' = i * S, each pair's test
// value is t' = fma(-q', j, i'), and the pair passes when |t'| < 2: in its bits, when bit 30 (the
// top bit of the exponent field) is clear.
//
// Claim: if the binary32 quotient of i / j is q, with j in the block, then |t'| < 2. It holds when
//   - 1 <= i, j <= J <= 2^24, so that i, j and J are binary32 values exactly;
//   - 2^-78 <= q < 2^101 (screen_half_spacing checks it), so that U and U * 2^k are normal
//     binary32 powers of two, S is one too, and q' = q * S and i' = i * S are exact: they neither
//     overflow (i' <= 2^24 / U <= 2^126) nor leave the normal range;
//   - fma rounds i' - q' * j once, to nearest: x86's VFNMADD (FMA3) and AArch64's FMLS both do,
//     so the proof holds for each of them word for word.
// Proof. i / j rounds to q, so |i / j - q| <= max(L, U) = U, and in the reals
// |i' - q' * j| = S * |i - q * j| <= S * j * U <= S * J * U = J / 2^k = H < 2. H is a binary32 value
// (an integer of at most 24 significant bits, scaled by a power of two), and t' is the real
// i' - q' * j rounded to nearest; rounding is symmetric (RN(-x) = -RN(x)) and monotonic, so
// |t'| = RN(|i' - q' * j|) <= RN(H) = H < 2. Zeros and subnormals have bit 30 clear too. The tie
// rule plays no part: the test keeps both end points.
//
// The screen only ever keeps too much (the pairs with i within 2 / S, at most 2 J U, of q * j): a
// pair that passes is decided by binary32 division, as every other kernel decides, and only
// division decides what is reported.
//
// Each row of a tile keeps, lane by lane, whether any of its test values so far passed, in the
// form its CPU folds fastest: the AND of the values' bits, whose bit 30 stays set only while none
// passed, or the smallest |t'|, below 2 once one has (AVX-512DQ folds most rows that way, with
// one vrangeps); one instruction a vector either way. After each block, a row that had a pair
// pass remembers the span of denominators from its first such block to its last, and after the
// tile those spans are walked again in order, dividing, to report their matches: only a handful
// of blocks pass, and the order of the two loops is kept.
template <typename Lanes>
void screen_tiles(float reference, int32_t bound, MatchCallback on_match, void *context)
{
    using Vector = typename Lanes::Vector;
    using Passes = typename Lanes::Passes;
    constexpr int32_t kRows = Lanes::kRows;
    constexpr int32_t kBlock = Lanes::kWidth * Lanes::kBlockVectors;

    const float half_spacing = screen_half_spacing(reference);
    int32_t first_row = 1;
    if (bound >= Lanes::kWidth && bound <= kScreenMaxBound && half_spacing > 0.0f) {
        const Vector step = Lanes::broadcast(static_cast<float>(Lanes::kWidth));
        for (; first_row <= bound - kRows + 1; first_row += kRows) {
            int32_t walk_from[kRows], walk_to[kRows];
            for (int32_t row = 0; row < kRows; ++row) {
                walk_from[row] = 0;
                walk_to[row] = 0;
            }
            for (int32_t block = 1; block <= bound; block += kBlock) {
                const int32_t block_last = block <= bound - kBlock ? block + kBlock - 1 : bound;
                // J = block_last is the largest denominator of the block, the pulled-back last
                // vector included.
                const float scale =
                    1.0f / (half_spacing * static_cast<float>(power_of_two_at_most(block_last)));
                const Vector references = Lanes::broadcast(reference * scale);
                Vector numerators[kRows];
                Passes passes[kRows];
                for (int32_t row = 0; row < kRows; ++row) {
                    numerators[row] = Lanes::broadcast(static_cast<float>(first_row + row) * scale);
                    passes[row] = Lanes::no_passes();
                }

                // Whole vectors step by one add; the last vector of a row is pulled back to end at
                // the bound.
                Vector denominators = denominators_from<Lanes>(block);
                for (int32_t j = block; j <= block_last; j += Lanes::kWidth) {
                    if (j > bound - Lanes::kWidth)
                        denominators = denominators_from<Lanes>(bound - Lanes::kWidth + 1);
                    for (int32_t row = 0; row < kRows; ++row)
                        passes[row] = Lanes::add_test(
                            row, passes[row],
                            Lanes::negated_multiply_add(references, denominators, numerators[row]));
                    denominators = Lanes::add(denominators, step);
                }
                for (int32_t row = 0; row < kRows; ++row)
                    if (Lanes::any_passed(passes[row])) {
                        if (walk_from[row] == 0)
                            walk_from[row] = vector_start<Lanes>(block, bound);
                        walk_to[row] = block_last;
                    }
            }
            for (int32_t row = 0; row < kRows; ++row)
                if (walk_from[row] != 0)
                    report_matches(reference, first_row + row, walk_from[row], walk_to[row], on_match,
                                   context);
        }
    }
    // Rows that do not fill a tile, and whatever the screen's proof does not cover.
    for (; first_row <= bound; ++first_row)
        report_matches(reference, first_row, 1, bound, on_match, context);
}

} // namespace
