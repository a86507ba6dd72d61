// The search by rows on a table of references, bounds and formats, on one thread: the library's
// count_by_rows against a plain two-gallop row loop written here, and against bare loops of as many
// divisions as the plain loop makes.
//   row_rate [--rounds R] [--case N]
//   row_rate --whole FORMAT P/Q BOUND
// Each case is a window of 2^20 numerators (every numerator where the bound is smaller, and the
// 16-bit formats' whole domains), placed where the matching denominators lie near bound / 2. In each
// round the four are timed one after the other, each repeated until it has run for 50 ms. Prints
// one tab-separated line a case and round: the format, the reference, the bound, the first and the
// last numerator, the runs of numerators with one value, the matches, the plain loop's divisions,
// and the seconds of one pass of the library, the plain loop, the chained divisions (each waiting
// for the last quotient, as a gallop's steps do) and the independent divisions.
// The plain loop's count must be the library's: a case where they differ ends the program with
// status 1, as it would compare different work.
// --whole times the plain loop once on every numerator up to BOUND and prints its seconds, its
// count and its divisions.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "formats.h"
#include "row_search.h"

namespace {

// The plain loop's arithmetic: the integer's value, the format's quotient, in hardware.
struct Binary32Arithmetic {
    using Real = float;
    static float value(int64_t n) { return static_cast<float>(n); }
    static float quotient(float x, float y) { return x / y; }
};

struct Binary64Arithmetic {
    using Real = double;
    static double value(int64_t n) { return static_cast<double>(n); }
    static double quotient(double x, double y) { return x / y; }
};

// A binary32 value rounded to a 16-bit format of precision p whose smallest normal exponent is
// emin: to the nearest multiple of its spacing, ties to even, as nearbyint rounds. Every quotient
// of the bound's integers is far from the format's largest value, and the multiple is exact.
template <int precision, int min_exponent> float round_to_narrow(float x)
{
    const int exponent = std::max(std::ilogb(x), min_exponent);
    const float spacing = std::ldexp(1.0f, exponent - (precision - 1));
    return std::nearbyint(x / spacing) * spacing;
}

template <int precision, int min_exponent> struct NarrowArithmetic {
    using Real = float;
    static float value(int64_t n) { return round_to_narrow<precision, min_exponent>(static_cast<float>(n)); }
    static float quotient(float x, float y) { return round_to_narrow<precision, min_exponent>(x / y); }
};
using Binary16Arithmetic = NarrowArithmetic<11, -14>;
using Bfloat16Arithmetic = NarrowArithmetic<8, -126>;

// The first j in fails + 1 .. bound where holds(j), or bound + 1 where none; holds is false at
// fails (or fails is 0), then false, then true. Doubling steps until one holds, then halving.
template <typename Holds> int64_t first_holding(int64_t fails, int64_t bound, Holds holds, int64_t &divisions)
{
    int64_t passes = bound + 1;
    for (int64_t step = 1; step <= bound - fails; step *= 2) {
        ++divisions;
        if (holds(fails + step)) {
            passes = fails + step;
            break;
        }
        fails += step;
    }
    while (passes - fails > 1) {
        const int64_t middle = fails + (passes - fails) / 2;
        ++divisions;
        if (holds(middle))
            passes = middle;
        else
            fails = middle;
    }
    return passes;
}

struct PlainCount {
    MatchCount matches = 0;
    int64_t divisions = 0;
};

// Every numerator's row, each end found by a gallop from the previous row's, which never moves left.
template <typename Arithmetic> PlainCount plain_rows(double value, int64_t bound, int64_t first, int64_t last)
{
    using Real = typename Arithmetic::Real;
    const auto target = static_cast<Real>(value);
    PlainCount count;
    int64_t first_match = 1, past_last = 1;
    uint64_t matches = 0;
    for (int64_t numerator = first; numerator <= last; ++numerator) {
        const Real x = Arithmetic::value(numerator);
        first_match = first_holding(
            first_match - 1, bound,
            [&](int64_t j) { return Arithmetic::quotient(x, Arithmetic::value(j)) <= target; },
            count.divisions);
        past_last = first_holding(
            std::max(past_last, first_match) - 1, bound,
            [&](int64_t j) { return Arithmetic::quotient(x, Arithmetic::value(j)) < target; },
            count.divisions);
        matches += static_cast<uint64_t>(past_last - first_match);
    }
    count.matches = matches;
    return count;
}

PlainCount plain_rows(Format format, double value, int64_t bound, int64_t first, int64_t last)
{
    switch (format) {
    case Format::Binary16:
        return plain_rows<Binary16Arithmetic>(value, bound, first, last);
    case Format::Bfloat16:
        return plain_rows<Bfloat16Arithmetic>(value, bound, first, last);
    case Format::Binary32:
        return plain_rows<Binary32Arithmetic>(value, bound, first, last);
    default:
        return plain_rows<Binary64Arithmetic>(value, bound, first, last);
    }
}

// divisions divisions, each of a constant by the quotient before it: their latency, one after another.
template <typename Real> Real chained_divisions(int64_t divisions)
{
    Real x = Real(1.5);
    const Real two = Real(2);
    for (int64_t k = 0; k < divisions; ++k)
        x = two / x;
    return x;
}

volatile float float_divisors[4] = {3.0f, 7.0f, 11.0f, 13.0f};
volatile double double_divisors[4] = {3.0, 7.0, 11.0, 13.0};
volatile float float_sink;
volatile double double_sink;
// What each timed pass counted, so that no pass is left out as unused.
volatile uint64_t count_sink;

// divisions divisions that depend on nothing before them: the units' throughput. The divisors are
// read from memory and the quotients written to it, so that none is worked out before the loop.
void independent_float_divisions(int64_t divisions)
{
    for (int64_t k = 0; k < divisions; ++k)
        float_sink = 2.0f / float_divisors[k & 3];
}

void independent_double_divisions(int64_t divisions)
{
    for (int64_t k = 0; k < divisions; ++k)
        double_sink = 2.0 / double_divisors[k & 3];
}

// Seconds of one pass of work, repeated until the passes have taken at least 50 ms.
template <typename Work> double seconds_per_pass(Work work)
{
    const auto start = std::chrono::steady_clock::now();
    int64_t passes = 0;
    double elapsed = 0;
    do {
        work();
        ++passes;
        elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    } while (elapsed < 0.05);
    return elapsed / static_cast<double>(passes);
}

struct Case {
    Format format;
    std::string name;
    double value;
    int64_t bound, first, last;
};

// 2^20 numerators, or every one up to the bound, centred where the denominators of the matches lie
// near bound / 2: at value * bound / 2 for a value below 1, else at bound / 2.
Case window(Format format, const std::string &name, double value, int64_t bound)
{
    constexpr int64_t numerators = int64_t{1} << 20;
    if (bound <= numerators)
        return {format, name, value, bound, 1, bound};
    const auto centre = static_cast<int64_t>(std::min(1.0, value) * static_cast<double>(bound / 2));
    const int64_t first = std::clamp<int64_t>(centre - numerators / 2, 1, bound - numerators + 1);
    return {format, name, value, bound, first, first + numerators - 1};
}

std::vector<Case> cases()
{
    struct Reference {
        std::string name;
        int64_t p, q; // p / q, or 0 / 0 for one tenth
    };
    const std::vector<Reference> references = {
        {"1/3", 1, 3}, {"14277/99938", 14277, 99938}, {"0.1", 0, 0}, {"355/113", 355, 113}, {"2/3", 2, 3}};
    const auto value = [](Format format, const Reference &reference) {
        return reference.q == 0 ? round_to_format(format, 0.1)
                                : format_quotient(format, reference.p, reference.q);
    };
    std::vector<Case> table;
    const std::vector<std::pair<Format, std::vector<int64_t>>> bounds = {
        {Format::Binary32, {100000, int64_t{1} << 24, (int64_t{1} << 31) - 1}},
        {Format::Binary64, {int64_t{1} << 40, kLargestBound}},
        {Format::Bfloat16, {65519}},
        {Format::Binary16, {65519}}};
    for (const auto &[format, format_bounds] : bounds)
        for (const Reference &reference : references) {
            // 2/3 is the dense listing's question, which only the 16-bit formats' whole domains list.
            const bool sixteen_bit = format == Format::Binary16 || format == Format::Bfloat16;
            if (reference.name == "2/3" && !sixteen_bit)
                continue;
            if (reference.name == "14277/99938" && sixteen_bit)
                continue;
            for (const int64_t bound : format_bounds)
                table.push_back(window(format, reference.name, value(format, reference), bound));
        }
    return table;
}

bool parse_fraction(const char *text, int64_t &p, int64_t &q)
{
    char *end = nullptr;
    p = std::strtoll(text, &end, 10);
    if (*end != '/')
        return false;
    q = std::strtoll(end + 1, &end, 10);
    return *end == '\0' && p > 0 && q > 0;
}

// The plain loop on every numerator up to the bound, once.
int whole(Format format, double value, int64_t bound)
{
    const auto start = std::chrono::steady_clock::now();
    const PlainCount count = plain_rows(format, value, bound, 1, bound);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%.6f\t%s\t%lld\n", seconds, count_text(count.matches).c_str(),
                static_cast<long long>(count.divisions));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 5 && std::strcmp(argv[1], "--whole") == 0) {
        Format format = Format::Binary32;
        int64_t p = 0, q = 0;
        if (!format_named(argv[2], format) || !parse_fraction(argv[3], p, q)) {
            std::fprintf(stderr, "usage: row_rate --whole FORMAT P/Q BOUND\n");
            return 2;
        }
        return whole(format, format_quotient(format, p, q), std::atoll(argv[4]));
    }
    int rounds = 3, only_case = -1;
    for (int k = 1; k + 1 < argc; k += 2) {
        if (std::strcmp(argv[k], "--rounds") == 0)
            rounds = std::atoi(argv[k + 1]);
        else if (std::strcmp(argv[k], "--case") == 0)
            only_case = std::atoi(argv[k + 1]);
    }
    if (argc % 2 == 0 || rounds < 1) {
        std::fprintf(stderr, "usage: row_rate [--rounds R] [--case N]\n");
        return 2;
    }
    const std::vector<Case> table = cases();
    for (int number = 0; number < static_cast<int>(table.size()); ++number) {
        if (only_case >= 0 && number != only_case)
            continue;
        const Case &c = table[static_cast<size_t>(number)];
        int64_t runs = 0;
        for (int64_t n = c.first; n <= c.last; n = std::min(last_of_same_value(c.format, n), c.last) + 1)
            ++runs;
        const PlainCount plain = plain_rows(c.format, c.value, c.bound, c.first, c.last);
        int64_t last_searched = 0;
        const MatchCount matches = count_by_rows(c.format, c.value, c.bound, c.first, c.last, last_searched);
        if (matches != plain.matches || last_searched != c.last) {
            std::fprintf(stderr, "row_rate: %s %s up to %lld: the library counts %s, the plain loop %s\n",
                         format_info(c.format).name, c.name.c_str(), static_cast<long long>(c.bound),
                         count_text(matches).c_str(), count_text(plain.matches).c_str());
            return 1;
        }
        const bool wide = c.format == Format::Binary64;
        for (int round = 0; round < rounds; ++round) {
            const double library = seconds_per_pass([&] {
                int64_t searched = 0;
                count_sink = static_cast<uint64_t>(
                    count_by_rows(c.format, c.value, c.bound, c.first, c.last, searched));
            });
            const double loop = seconds_per_pass([&] {
                count_sink =
                    static_cast<uint64_t>(plain_rows(c.format, c.value, c.bound, c.first, c.last).matches);
            });
            const double chained = seconds_per_pass([&] {
                if (wide)
                    double_sink = chained_divisions<double>(plain.divisions);
                else
                    float_sink = chained_divisions<float>(plain.divisions);
            });
            const double independent = seconds_per_pass([&] {
                if (wide)
                    independent_double_divisions(plain.divisions);
                else
                    independent_float_divisions(plain.divisions);
            });
            std::printf("%s\t%s\t%lld\t%lld\t%lld\t%lld\t%s\t%lld\t%.9f\t%.9f\t%.9f\t%.9f\n",
                        format_info(c.format).name, c.name.c_str(), static_cast<long long>(c.bound),
                        static_cast<long long>(c.first), static_cast<long long>(c.last),
                        static_cast<long long>(runs), count_text(matches).c_str(),
                        static_cast<long long>(plain.divisions), library, loop, chained, independent);
            std::fflush(stdout);
        }
    }
    return 0;
}
