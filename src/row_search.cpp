#include "row_search.h"

#include <algorithm>
#include <bit>
#include <cfenv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <unordered_map>
#include <vector>

// Why a row is one interval, and why no match is lost between its ends.
//
// Let F(n) be the integer n converted to the format (rounded once, to nearest with ties to even),
// and Q(i, j) the format's quotient of i by j: F(i) / F(j) rounded to the format (for binary16 and
// bfloat16, rounded to binary32 and then to the format, format_quotient). With 1 <= i, j <= bound
// and the bound at most the format's largest, F(i) and F(j) are positive and finite, and the
// quotient, between 1 / bound and bound, is positive and finite too: no zero, infinity or NaN.
//
//   1. F is non-decreasing, x -> F(i) / x is decreasing for x > 0, and each rounding is
//      non-decreasing, so j -> Q(i, j) is non-increasing. Hence {j : Q(i, j) > q} is a prefix
//      1 .. a - 1 of the denominators and {j : Q(i, j) >= q} a prefix 1 .. b, and the matches
//      {j : Q(i, j) = q} are their difference, the one interval a .. b (empty where a > b).
//   2. a and b are found as partition points of those two monotone predicates: a gallop from a
//      guess brackets each between a denominator where the predicate is false (or 0) and one where
//      it is true (or bound + 1), and halving keeps that bracket until its ends are adjacent. Every
//      step is decided by the exact quotient Q, so the guess, however poor, costs only divisions,
//      never a match: every denominator below a has Q > q, every one above b has Q < q. The
//      gallop runs over F's values of the denominators rather than over the integers: Q(i, j)
//      depends on j only through F(j), so each predicate is the same for every integer of one
//      value, and its first integer in 1 .. bound is the partition point of those integers.
//   3. Q(i, j) depends on i only through F(i). The integers with one value of F form a run, and
//      every numerator of a run has the same interval: it is found once for the run.
//   4. i -> Q(i, j) is non-decreasing as well, so a and b never move left as i grows; the guesses
//      follow from the value's rounding interval and need not rely on it.
//
// Where every integer up to the bound is exact in the format, F(i) = i, and Q(i, j) = q exactly
// when the real i / j lies in the interval R of the reals that round to q (through binary32 for
// the 16-bit formats): R's ends are midpoints between neighbouring values, each in R or not by the
// ties-to-even rule. The matches of a numerator range are then pairs under one line and not under
// another, a lattice count that floor sums give exactly (count_in_closed_form).

namespace {

using boost::multiprecision::checked_int256_t;
using boost::multiprecision::checked_uint256_t;

// The rounding the divisions are decided in, set for one call and given back.
struct NearestRounding {
    int caller = std::fegetround();
    NearestRounding() { std::fesetround(FE_TONEAREST); }
    ~NearestRounding() { std::fesetround(caller); }
    NearestRounding(const NearestRounding &) = delete;
    NearestRounding &operator=(const NearestRounding &) = delete;
};

// The format's value of an integer below 2^53, which a double holds exactly: one conversion in
// hardware where the format is binary32 or binary64, else the exact rounding of formats.h.
double value_of(Format format, int64_t n)
{
    const double exact = static_cast<double>(n);
    switch (format) {
    case Format::Binary64:
        return exact;
    case Format::Binary32:
        return static_cast<double>(static_cast<float>(exact));
    default:
        return round_to_format(format, exact);
    }
}

// The format's quotient of two values of it, as format_quotient decides it.
double quotient(Format format, double numerator_value, double denominator_value)
{
    switch (format) {
    case Format::Binary64:
        return numerator_value / denominator_value;
    case Format::Binary32:
        return static_cast<double>(static_cast<float>(numerator_value) / static_cast<float>(denominator_value));
    default:
        return round_to_format(format, static_cast<float>(numerator_value) / static_cast<float>(denominator_value));
    }
}

// The values beside the value in the format, the one past the largest finite value taken as the
// power of two where the values would go on, and 0 below the smallest subnormal.
struct Neighbours {
    double below, above;
};

Neighbours neighbours(Format format, double value)
{
    const FormatInfo &info = format_info(format);
    const uint64_t bits = format_bits(format, value);
    const double below = bits == 1 ? 0.0 : format_from_bits(format, bits - 1);
    const double next = format_from_bits(format, bits + 1);
    return {below, std::isinf(next) ? std::ldexp(1.0, info.max_exponent + 1) : next};
}

// The format's values of the denominators 1 .. bound, each once, in order, numbered by t: up to
// 2^p every integer is a value of its own, t = j; past it every value is an integer, and t counts
// on by one for each, as the values' bit patterns do. A row's ends are found over t, so that a
// gallop steps from value to value however many integers round to each.
// The format is a template argument, so that no step of a gallop asks which format it divides in.
template <Format format>
struct DenominatorValues {
    int64_t exact;       // 2^p
    uint64_t exact_bits; // the bit pattern of 2^p

    DenominatorValues() : exact(format_info(format).exact_integers()), exact_bits(bits_of(static_cast<double>(exact)))
    {
    }

    uint64_t bits_of(double value) const
    {
        return format == Format::Binary32 ? std::bit_cast<uint32_t>(static_cast<float>(value))
                                          : format_bits(format, value);
    }
    double value_at_bits(uint64_t bits) const
    {
        return format == Format::Binary32 ? static_cast<double>(std::bit_cast<float>(static_cast<uint32_t>(bits)))
                                          : format_from_bits(format, bits);
    }

    double value(int64_t t) const
    {
        return t <= exact ? static_cast<double>(t) : value_at_bits(exact_bits + static_cast<uint64_t>(t - exact));
    }
    int64_t number(double value) const
    {
        return value <= static_cast<double>(exact) ? static_cast<int64_t>(value)
                                                   : exact + static_cast<int64_t>(bits_of(value) - exact_bits);
    }
    // The first integer whose value is the t-th: it, up to 2^p, else the integer after halfway from
    // the value below, or halfway itself where ties go to this value.
    int64_t first_integer(int64_t t) const
    {
        if (t <= exact)
            return t;
        const double here = value(t), below = value(t - 1);
        const int64_t halfway = static_cast<int64_t>((below + here) / 2);
        return value_of(format, halfway) == here ? halfway : halfway + 1;
    }
};

// The first t in 1 .. last where holds(t), or last + 1 where none: holds is false, then true. A
// gallop out from the guess in doubling steps until the answer is bracketed, then halving.
template <typename Predicate>
int64_t partition_point_near(int64_t guess, int64_t last, Predicate holds)
{
    guess = std::clamp<int64_t>(guess, 1, last);
    int64_t fails = 0, passes = last + 1; // holds(fails) is false, holds(passes) true, as sentinels
    if (holds(guess)) {
        passes = guess;
        for (int64_t step = 1;; step *= 2) {
            if (passes - step < 1)
                break;
            if (!holds(passes - step)) {
                fails = passes - step;
                break;
            }
            passes -= step;
        }
    } else {
        fails = guess;
        for (int64_t step = 1;; step *= 2) {
            if (step > last - fails)
                break;
            if (holds(fails + step)) {
                passes = fails + step;
                break;
            }
            fails += step;
        }
    }
    while (passes - fails > 1) {
        const int64_t middle = fails + (passes - fails) / 2;
        if (holds(middle))
            passes = middle;
        else
            fails = middle;
    }
    return passes;
}

// What a row needs of the question, worked out once: the value, the denominators' values up to
// the bound, and the reals just inside the ends of the value's rounding interval, from which each
// row's ends are guessed.
template <Format format>
struct Rows {
    double value;
    int64_t bound;
    DenominatorValues<format> denominators;
    int64_t last; // the number of the bound's value
    // The reciprocals of the reals just inside the ends of the value's rounding interval, by
    // which a numerator's value is multiplied for a guess of its ends: a multiplication, where a
    // division would cost as much as a step of the gallop.
    double over_lowest, over_highest;

    Rows(double value_, int64_t bound_)
        : value(value_), bound(bound_), denominators(), last(denominators.number(value_of(format, bound_)))
    {
        const Neighbours beside = neighbours(format, value);
        const double lowest_real = (beside.below + value) / 2, highest_real = (value + beside.above) / 2;
        over_lowest = lowest_real > 0 ? 1 / lowest_real : std::numeric_limits<double>::infinity();
        over_highest = 1 / highest_real;
    }

    // Where x / end, x times its reciprocal, falls among the denominators' values: a guess,
    // clamped so that it converts.
    int64_t guess(double numerator_value, double over_end) const
    {
        const double j = std::clamp(numerator_value * over_end, 1.0, static_cast<double>(bound));
        return denominators.number(value_of(format, static_cast<int64_t>(j)));
    }

    // The first integer of the t-th value, or bound + 1 past the last.
    int64_t denominator(int64_t t) const { return t > last ? bound + 1 : denominators.first_integer(t); }

    Denominators of(int64_t numerator) const
    {
        const double x = value_of(format, numerator);
        const auto quotient_by = [&](int64_t t) { return quotient(format, x, denominators.value(t)); };
        const int64_t first = partition_point_near(guess(x, over_highest), last,
                                                   [&](int64_t t) { return quotient_by(t) <= value; });
        const int64_t past_last = partition_point_near(guess(x, over_lowest), last,
                                                       [&](int64_t t) { return quotient_by(t) < value; });
        return {denominator(first), denominator(past_last) - 1};
    }
};

// The positive dyadic m * 2^exponent.
struct Dyadic {
    uint64_t significand;
    int32_t exponent;
};

// The spacing's exponent of binary64 values at x, subnormals included.
int32_t ulp_exponent(double x)
{
    int exponent = 0;
    std::frexp(x, &exponent);
    return std::max(exponent - 53, -1074);
}

// Halfway between two doubles a < b, exactly: both are whole multiples of the finer spacing.
Dyadic midpoint(double a, double b)
{
    const int32_t finer = a == 0 ? ulp_exponent(b) : std::min(ulp_exponent(a), ulp_exponent(b));
    const uint64_t sum = static_cast<uint64_t>(std::ldexp(a, -finer)) + static_cast<uint64_t>(std::ldexp(b, -finer));
    return {sum, finer - 1};
}

// The reals that round to the value, as a closed or open end on each side.
struct RealInterval {
    Dyadic low, high;
    bool low_included, high_included;
};

// A binary32 or binary64 value's interval: halfway to each neighbour, ties going to the even
// significand, and past the largest finite value to infinity.
RealInterval rounding_interval(Format format, double value)
{
    const Neighbours beside = neighbours(format, value);
    const bool even = (format_bits(format, value) & 1) == 0;
    const bool largest = std::isinf(format_from_bits(format, format_bits(format, value) + 1));
    return {midpoint(beside.below, value), midpoint(value, beside.above), even, even && !largest};
}

// The reals whose quotient the search decides as the value: once rounded for binary32 and binary64;
// for the 16-bit formats, those that round in binary32 to the binary32 values that round to it.
RealInterval reals_of(Format format, double value)
{
    if (format == Format::Binary32 || format == Format::Binary64)
        return rounding_interval(format, value);
    const NarrowInterval through = narrow_interval(format, value);
    const RealInterval lowest = rounding_interval(Format::Binary32, through.lowest);
    const RealInterval highest = rounding_interval(Format::Binary32, through.highest);
    return {lowest.low, highest.high, lowest.low_included, highest.high_included};
}

// sum over x = 0 .. n - 1 of floor((a x + b) / m), by the Euclidean algorithm on (a, m).
checked_uint256_t floor_sum(checked_uint256_t n, checked_uint256_t m, checked_uint256_t a, checked_uint256_t b)
{
    checked_uint256_t sum = 0;
    if (n == 0)
        return sum;
    for (;;) {
        if (a >= m) {
            sum += (n * (n - 1) / 2) * (a / m);
            a %= m;
        }
        if (b >= m) {
            sum += n * (b / m);
            b %= m;
        }
        const checked_uint256_t top = a * n + b;
        if (top < m)
            return sum;
        n = top / m;
        b = top % m;
        std::swap(m, a);
    }
}

// The pairs 1 <= i <= I, 1 <= j <= N with i < r j (strict) or i <= r j, r the dyadic: the sum over
// j of min(I, the largest i allowed), which is a floor sum up to the last j whose largest i is
// below I, and I for every j after it. Strict or not differs only for an i / j equal to r, which
// within the exact integers no end of a rounding interval is (it needs a term past 2^p):
// the ends are kept exact all the same, as a count of other pairs would need them.
checked_uint256_t pairs_below(int64_t I, int64_t N, Dyadic r, bool strict)
{
    if (I <= 0 || N <= 0)
        return 0;
    // Every i / j lies in [2^-53, 2^53]: past that, r passes every pair or none.
    const int32_t top = r.exponent + static_cast<int32_t>(std::bit_width(r.significand));
    if (top > 55)
        return checked_uint256_t(I) * N;
    if (top < -55)
        return 0;
    // r = a / m.
    const checked_uint256_t a = r.exponent >= 0 ? checked_uint256_t(r.significand) << r.exponent
                                                : checked_uint256_t(r.significand);
    const checked_uint256_t m = r.exponent >= 0 ? checked_uint256_t(1) : checked_uint256_t(1) << -r.exponent;
    // i <= floor(a j / m), or for strict i <= floor((a j - 1) / m); that is below I while a j < m I,
    // or for strict a j <= m I.
    const checked_uint256_t limit = strict ? m * I : m * I - 1;
    const int64_t full_from = static_cast<int64_t>(std::min(checked_uint256_t(limit / a), checked_uint256_t(N))); // j up to it: below I
    const checked_uint256_t below =
        floor_sum(full_from, m, a, strict ? a - 1 : a); // x = j - 1: floor((a x + a - c) / m)
    return below + checked_uint256_t(N - full_from) * I;
}

// The matches among the numerators 1 .. I, every integer exact.
checked_uint256_t matches_up_to(const RealInterval &reals, int64_t I, int64_t N)
{
    // i / j <= high (or < high), less those with i / j < low (or <= low).
    return pairs_below(I, N, reals.high, !reals.high_included) - pairs_below(I, N, reals.low, reals.low_included);
}

// The Mertens function M(x), the sum of the Moebius function up to x: from a sieve up to about
// x^(2/3), and above it by M(x) = 1 - sum over k >= 2 of M(floor(x / k)), the k with one quotient
// taken together, each value met once and kept.
class Mertens {
  public:
    explicit Mertens(int64_t largest)
    {
        const auto limit = static_cast<size_t>(std::max<double>(std::cbrt(static_cast<double>(largest)), 1.0) *
                                                   std::max<double>(std::cbrt(static_cast<double>(largest)), 1.0) +
                                               2);
        std::vector<int8_t> moebius(limit + 1, 1);
        std::vector<bool> composite(limit + 1, false);
        for (size_t n = 2; n <= limit; ++n) {
            if (composite[n])
                continue;
            for (size_t multiple = n; multiple <= limit; multiple += n) {
                if (multiple > n)
                    composite[multiple] = true;
                moebius[multiple] = static_cast<int8_t>(-moebius[multiple]);
            }
            if (n <= limit / n)
                for (size_t multiple = n * n; multiple <= limit; multiple += n * n)
                    moebius[multiple] = 0;
        }
        small_.assign(limit + 1, 0);
        for (size_t n = 1; n <= limit; ++n)
            small_[n] = small_[n - 1] + moebius[n];
    }

    int64_t operator()(int64_t x)
    {
        if (x < static_cast<int64_t>(small_.size()))
            return small_[static_cast<size_t>(x)];
        if (const auto known = large_.find(x); known != large_.end())
            return known->second;
        int64_t sum = 1;
        for (int64_t k = 2; k <= x;) {
            const int64_t quotient = x / k, last = x / quotient;
            sum -= (last - k + 1) * (*this)(quotient);
            k = last + 1;
        }
        large_.emplace(x, sum);
        return sum;
    }

  private:
    std::vector<int32_t> small_;
    std::unordered_map<int64_t, int64_t> large_;
};

// The matches in lowest terms among the numerators 1 .. I: every match i / j is d times one in
// lowest terms with d = gcd(i, j), and has the same quotient (the integers are exact), so the sum
// over d of mu(d) times the matches up to I / d and N / d leaves those with d = 1. The d with the
// same two quotients are taken together, weighted by the Moebius function's sum over them.
checked_int256_t lowest_terms_up_to(const RealInterval &reals, int64_t I, int64_t N, Mertens &mertens)
{
    checked_int256_t sum = 0;
    for (int64_t d = 1; d <= std::min(I, N);) {
        const int64_t last = std::min(I / (I / d), N / (N / d));
        const int64_t weight = mertens(last) - mertens(d - 1);
        if (weight != 0) {
            const checked_int256_t matches(matches_up_to(reals, I / d, N / d));
            sum += weight > 0 ? matches * weight : -(matches * -weight);
        }
        d = last + 1;
    }
    return sum;
}

} // namespace

namespace {

// Task<format>::run(arguments...) for the format given at run time.
template <template <Format> typename Task, typename... Arguments>
auto in_format(Format format, Arguments &&...arguments)
{
    switch (format) {
    case Format::Binary16:
        return Task<Format::Binary16>::run(std::forward<Arguments>(arguments)...);
    case Format::Bfloat16:
        return Task<Format::Bfloat16>::run(std::forward<Arguments>(arguments)...);
    case Format::Binary32:
        return Task<Format::Binary32>::run(std::forward<Arguments>(arguments)...);
    default:
        return Task<Format::Binary64>::run(std::forward<Arguments>(arguments)...);
    }
}

template <Format format>
struct OneRow {
    static Denominators run(double value, int64_t bound, int64_t numerator)
    {
        return Rows<format>(value, bound).of(numerator);
    }
};

template <Format format>
struct RowsSearch {
    static int64_t run(double value, int64_t bound, int64_t first_numerator, int64_t last_numerator,
                       RunCallback on_run, void *context, const std::atomic<bool> *stop,
                       std::atomic<int64_t> *numerators_searched)
    {
        const Rows<format> rows(value, bound);
        for (int64_t numerator = first_numerator; numerator <= last_numerator;) {
            if (stop != nullptr && stop->load(std::memory_order_relaxed))
                return numerator - 1;
            const RowRun run{numerator, std::min(last_of_same_value(format, numerator), last_numerator),
                             rows.of(numerator)};
            if (!run.denominators.empty())
                on_run(context, run);
            numerator = run.last_numerator + 1;
            if (numerators_searched != nullptr)
                numerators_searched->store(numerator - first_numerator, std::memory_order_relaxed);
        }
        return last_numerator;
    }
};

} // namespace

Denominators row_denominators(Format format, double value, int64_t bound, int64_t numerator)
{
    const NearestRounding nearest;
    return in_format<OneRow>(format, value, bound, numerator);
}

int64_t last_of_same_value(Format format, int64_t n)
{
    const int64_t exact = format_info(format).exact_integers();
    if (n < exact)
        return n;
    // The integers that round to F(n) end halfway to the next value, that halfway point included
    // where ties go to F(n). Past 2^p the values are integers 2^s apart in a binade, and F(n), a
    // power of two or not, has the next 2^s above it, s = its exponent - (p - 1).
    const auto value = static_cast<int64_t>(value_of(format, n));
    const int exponent = static_cast<int>(std::bit_width(static_cast<uint64_t>(value))) - 1;
    const int64_t halfway = value + (int64_t{1} << (exponent - (format_info(format).precision - 1) - 1));
    const int64_t last = value_of(format, halfway) == static_cast<double>(value) ? halfway : halfway - 1;
    // Past binary16's largest value its integers are infinite, and the bound stops short of them.
    return std::min(last, format_info(format).largest_bound);
}

int64_t search_rows(Format format, double value, int64_t bound, int64_t first_numerator, int64_t last_numerator,
                    RunCallback on_run, void *context, const std::atomic<bool> *stop,
                    std::atomic<int64_t> *numerators_searched)
{
    first_numerator = std::max<int64_t>(first_numerator, 1);
    last_numerator = std::min(last_numerator, bound);
    const NearestRounding nearest;
    return in_format<RowsSearch>(format, value, bound, first_numerator, last_numerator, on_run, context, stop,
                                 numerators_searched);
}

bool counts_in_closed_form(Format format, int64_t bound, bool lowest_terms)
{
    return bound <= format_info(format).exact_integers() && (!lowest_terms || bound <= kLowestTermsClosedFormBound);
}

MatchCount count_in_closed_form(Format format, double value, int64_t bound, int64_t first_numerator,
                                int64_t last_numerator, bool lowest_terms)
{
    first_numerator = std::max<int64_t>(first_numerator, 1);
    last_numerator = std::min(last_numerator, bound);
    if (first_numerator > last_numerator)
        return 0;
    // Every quotient lies in [2^-53, 2^53]; the ends of a value far outside need not be worked out
    // (that of binary64's largest value is past every double).
    if (value < 0x1p-55 || value > 0x1p55)
        return 0;
    const RealInterval reals = reals_of(format, value);
    if (lowest_terms) {
        Mertens mertens(bound);
        return MatchCount(lowest_terms_up_to(reals, last_numerator, bound, mertens) -
                          lowest_terms_up_to(reals, first_numerator - 1, bound, mertens));
    }
    return MatchCount(matches_up_to(reals, last_numerator, bound) - matches_up_to(reals, first_numerator - 1, bound));
}

MatchCount count_by_rows(Format format, double value, int64_t bound, int64_t first_numerator,
                         int64_t last_numerator, int64_t &last_searched, const std::atomic<bool> *stop,
                         std::atomic<int64_t> *numerators_searched)
{
    struct Sum {
        MatchCount matches = 0;
    } sum;
    last_searched = search_rows(
        format, value, bound, first_numerator, last_numerator,
        [](void *context, const RowRun &run) {
            static_cast<Sum *>(context)->matches +=
                MatchCount(run.last_numerator - run.first_numerator + 1) * MatchCount(run.denominators.size());
        },
        &sum, stop, numerators_searched);
    return sum.matches;
}

const char *count_digits(const MatchCount &count, char (&text)[40])
{
    char *at = text + sizeof text - 1;
    *at = '\0';
    MatchCount left = count;
    do {
        *--at = static_cast<char>('0' + static_cast<int>(left % 10));
        left /= 10;
    } while (left != 0);
    std::memmove(text, at, static_cast<size_t>(text + sizeof text - at));
    return text;
}

std::string count_text(const MatchCount &count)
{
    char text[40];
    return count_digits(count, text);
}
