// The vector search, written once over a set of lane operations (Lanes) and a way of computing
// quotients from them. Each x86 kernel file includes it inside its own target region, so every
// function here is compiled, and inlined, for that file's instruction set.
//
// Lanes supplies: Vector, kWidth (floats per vector), kRows (numerators per tile), broadcast,
// lane_offsets (0, 1, ..., kWidth - 1), add, equal_mask (bit k set where lane k is equal and
// ordered), divide and, for the refined quotients, kDividedRows (how many of a tile's rows divide
// while the others refine), kStartFromRowBefore (whether half the refined rows start from the
// quotient of the row before), kAllLanes (a mask of every lane), multiply, multiply_add (a * b + c)
// and negated_multiply_add (c - a * b), each rounded once, and reciprocal_estimate.
//
// No std headers here: they are included before the target region opens, so that no inline
// library function is compiled for an instruction set the CPU may lack.

namespace {

// A way of computing quotients supplies Divisor, what a vector of denominators is turned into once
// for a whole tile; prepare, which does that; and tile, the quotients of every row of the tile.

// The quotient as the divide instruction gives it.
template <typename Lanes> struct DividedQuotients {
    using Vector = typename Lanes::Vector;
    using Divisor = Vector;

    static Divisor prepare(Vector denominators) { return denominators; }
    static void tile(const Vector (&numerators)[Lanes::kRows], Divisor denominators,
                     Vector (&quotients)[Lanes::kRows])
    {
        for (int32_t row = 0; row < Lanes::kRows; ++row)
            quotients[row] = Lanes::divide(numerators[row], denominators);
    }
};

// The quotient without the divide instruction, from a reciprocal estimate refined by FMA:
//
//     y0 = reciprocal_estimate(b)
//     e  = fma(-b, y0, 1)       y  = fma(y0, e, y0)
//     q0 = a * y,  or  q0 = p + y  where p is the correctly rounded (a - 1) / b
//     r  = fma(-b, q0, a)       q  = fma(r, y, q0)
//
// Claim: for integers 1 <= a, b <= 245000, q is the correctly rounded binary32 a / b, the same bits
// as the divide instruction, whichever way q0 was found. Proof, with u = 2^-24 the unit roundoff,
// every operation rounding to nearest (error factor (1 + d), |d| <= u), and Q = a / b the exact
// quotient:
//
// 1. The estimate. The architecture promises only |1 - b*y0| <= 1.5 * 2^-12 for rcpps (and 2^-14
//    for vrcp14ps); the bits differ between CPU makers, so nothing else about y0 is used. Write
//    eps = 1 - b*y0, |eps| <= E0 = 1.5 * 2^-12.
// 2. The reciprocal. e = eps (1 + d1) and y = y0 (1 + e)(1 + d2), so
//        b*y = (1 - eps)(1 + eps + eps d1)(1 + d2) = (1 - eps^2 + eps d1 (1 - eps))(1 + d2).
//    E0^2 = 2.25 * 2^-24 and E0 u (1 + E0) < 0.0004 * 2^-24, so |b*y - 1| <= E1 = 3.2505 * 2^-24.
// 3. The first quotient, |q0 - Q| <= T Q:
//    - from the product, q0 = Q (b*y)(1 + d3), so T = E1 + u + E1 u <= 4.2506 * 2^-24;
//    - from the row before, |p - (a - 1)/b| <= u (a - 1)/b <= u Q, and |y - 1/b| = |b*y - 1| / b
//      <= E1 Q as Q >= 1/b, so |p + y - Q| <= (u + E1) Q, and its rounding adds at most
//      u (1 + u + E1) Q: T = 2u + E1 + u^2 + E1 u <= 5.2506 * 2^-24.
//    Either way q0 is within about 5 units in the last place of Q.
// 4. The residual is exact. q0 < 2^24, so ulp(q0) is a power of two no larger than 1, and the
//    integers a and b*q0 are both multiples of it; so is a - b*q0. Its size is
//    b |Q - q0| <= b T Q <= b T q0 / (1 - T) < 5.251 b * 2^24 * 2^-24 ulp(q0) = 5.251 b ulp(q0),
//    fewer than 2^24 units of ulp(q0) for b < 3.1 million, and far above the subnormal range
//    (ulp(q0) >= 2^-42 as q0 >= 1/(2b)). So r = a - b*q0 with no rounding at all.
// 5. The corrected quotient, before its one rounding, is
//        x = q0 + r*y = q0 + b (Q - q0) y = Q + (Q - q0)(b*y - 1),
//    so |x - Q| <= T E1 Q < 17.07 * 2^-48 Q. Q lies in a binade [2^k, 2^(k+1)) whose spacing is
//    ulp(Q) = 2^(k-23), and Q < 2^24 ulp(Q), so |x - Q| < 17.07 * 2^-24 ulp(Q), about 2^-19.9 ulp.
// 6. Q is far from every rounding boundary. Rounding to nearest changes value only at midpoints
//    between neighbouring floats, and every such midpoint is M = N * 2^s with N odd and
//    2^24 <= N < 2^25. Q is never one: in lowest terms its numerator is at most a < 2^24, while
//    N / 2^-s is already in lowest terms (here s < 0, as Q < 2^18). For a midpoint within one ulp
//    of Q, 2^s is half the spacing of Q's binade or of a neighbouring one, so 2^s >= ulp(Q) / 4,
//    and |Q - M| = |a 2^-s - N b| 2^s / b >= 2^s / b >= ulp(Q) / (4b), the numerator being a
//    non-zero integer.
// 7. Conclusion. By 5 and 6, no midpoint lies between x and Q as long as
//    17.07 * 2^-24 < 1 / (4b), that is b < 2^24 / 68.28, about 245 700. Then q = RN(x) = RN(Q).
//    kRefinedQuotientMaxBound keeps the kernels below that. (From the product alone the bound
//    would be 2^24 / 55.28, about 303 500.)
template <typename Lanes> struct Refinement {
    using Vector = typename Lanes::Vector;
    struct Divisor {
        Vector denominators;
        Vector reciprocals;
    };

    // The reciprocal depends on the denominator alone, so a tile computes it once for all its rows.
    static Divisor prepare(Vector denominators)
    {
        const Vector estimate = Lanes::reciprocal_estimate(denominators);
        const Vector error = Lanes::negated_multiply_add(denominators, estimate, Lanes::broadcast(1.0f));
        return {denominators, Lanes::multiply_add(estimate, error, estimate)};
    }
    static Vector first_from_product(Vector numerators, const Divisor &divisor)
    {
        return Lanes::multiply(numerators, divisor.reciprocals);
    }
    static Vector first_from_row_before(Vector quotients_before, const Divisor &divisor)
    {
        return Lanes::add(quotients_before, divisor.reciprocals);
    }
    static Vector corrected(Vector numerators, const Divisor &divisor, Vector first)
    {
        const Vector residual = Lanes::negated_multiply_add(divisor.denominators, first, numerators);
        return Lanes::multiply_add(residual, divisor.reciprocals, first);
    }
};

// The divide unit works apart from the FMA units, so a tile keeps both busy: its first
// kDividedRows rows divide and the others refine. Where kStartFromRowBefore is set, every second
// refined row starts from the row before it, which puts an add where a multiply was and so spares
// the FMA units again, while the chains stay one row long. Every row gets the correctly rounded
// quotient, so the split is free to be whatever runs fastest; bench/run measured it.
template <typename Lanes> struct DividedAndRefinedQuotients {
    using Vector = typename Lanes::Vector;
    using Divisor = typename Refinement<Lanes>::Divisor;

    static Divisor prepare(Vector denominators) { return Refinement<Lanes>::prepare(denominators); }
    static void tile(const Vector (&numerators)[Lanes::kRows], const Divisor &divisor,
                     Vector (&quotients)[Lanes::kRows])
    {
        for (int32_t row = 0; row < Lanes::kRows; ++row) {
            if (row < Lanes::kDividedRows) {
                quotients[row] = Lanes::divide(numerators[row], divisor.denominators);
                continue;
            }
            // The row before holds the numerator one less, as the proof's second start needs.
            const bool from_row_before = Lanes::kStartFromRowBefore && (row - Lanes::kDividedRows) % 2 == 1;
            const Vector first = from_row_before
                                     ? Refinement<Lanes>::first_from_row_before(quotients[row - 1], divisor)
                                     : Refinement<Lanes>::first_from_product(numerators[row], divisor);
            quotients[row] = Refinement<Lanes>::corrected(numerators[row], divisor, first);
        }
    }
};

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

// The search over tiles of kRows numerators: each vector of denominators is prepared once and
// tested against every row of the tile, and each row only remembers whether anything matched.
// A row that did is walked again, in order, to report its matches; matches are rare, so this costs
// nothing, and it keeps the order of the two loops in what is reported.
template <typename Lanes, typename Quotients>
void search_tiles(float reference, int32_t bound, MatchCallback on_match, void *context)
{
    using Vector = typename Lanes::Vector;
    constexpr int32_t kRows = Lanes::kRows;

    int32_t first_row = 1;
    if (bound >= Lanes::kWidth) {
        const Vector references = Lanes::broadcast(reference);
        for (; first_row <= bound - kRows + 1; first_row += kRows) {
            Vector numerators[kRows];
            uint32_t matched[kRows];
            for (int32_t row = 0; row < kRows; ++row) {
                numerators[row] = Lanes::broadcast(static_cast<float>(first_row + row));
                matched[row] = 0;
            }
            for (int32_t j = 1; j <= bound; j += Lanes::kWidth) {
                const auto divisor =
                    Quotients::prepare(denominators_from<Lanes>(vector_start<Lanes>(j, bound)));
                Vector quotients[kRows];
                Quotients::tile(numerators, divisor, quotients);
                for (int32_t row = 0; row < kRows; ++row)
                    matched[row] |= Lanes::equal_mask(quotients[row], references);
            }
            for (int32_t row = 0; row < kRows; ++row)
                if (matched[row] != 0)
                    report_row_matches(reference, first_row + row, bound, on_match, context);
        }
    }
    // Rows that do not fill a tile, and bounds narrower than one vector.
    for (; first_row <= bound; ++first_row)
        report_row_matches(reference, first_row, bound, on_match, context);
}

// Whether the quotients this way gives equal the divide instruction's for every pair
// 1 <= i, j <= bound, computed tile by tile as the search computes them. Rows are checked in whole
// tiles and denominators in whole vectors, so a few pairs past the bound may be checked too.
template <typename Lanes, typename Quotients> bool quotients_match_division(int32_t bound)
{
    using Vector = typename Lanes::Vector;
    constexpr int32_t kRows = Lanes::kRows;
    if (bound < Lanes::kWidth)
        bound = Lanes::kWidth;
    uint32_t differ = 0;
    for (int32_t first_row = 1; first_row <= bound; first_row += kRows) {
        Vector numerators[kRows];
        for (int32_t row = 0; row < kRows; ++row)
            numerators[row] = Lanes::broadcast(static_cast<float>(first_row + row));
        for (int32_t j = 1; j <= bound; j += Lanes::kWidth) {
            const Vector denominators = denominators_from<Lanes>(vector_start<Lanes>(j, bound));
            Vector quotients[kRows];
            Quotients::tile(numerators, Quotients::prepare(denominators), quotients);
            for (int32_t row = 0; row < kRows; ++row)
                differ |= ~Lanes::equal_mask(quotients[row], Lanes::divide(numerators[row], denominators)) &
                          Lanes::kAllLanes;
        }
    }
    return differ == 0;
}

} // namespace
