// The search's entry point: the reference quotient, the scalar division every kernel reports
// through, and the choice of kernel.
#include "quotient_search.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cfenv>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "search_kernels.h"

// Every binary32 division of the program is in this file. GCC's fast-math family defines macros
// that quotient_search.h refuses; Clang's -freciprocal-math and -fassociative-math define none, so
// this file is held to precise IEEE semantics whatever the flags (the build neutralises them too).
// WebAssembly has no other semantics to turn off: its float division is IEEE's, rounded to nearest.
#if defined(__clang__) && !defined(__wasm__)
#pragma float_control(precise, on, push)
#endif

bool quotient_is(float reference, int32_t numerator, int32_t denominator)
{
    return static_cast<float>(numerator) / static_cast<float>(denominator) == reference;
}

bool quotient_is(double reference, int32_t numerator, int32_t denominator)
{
    return static_cast<double>(numerator) / static_cast<double>(denominator) == reference;
}

void report_matches(float reference, int32_t numerator, int32_t first_denominator, int32_t last_denominator,
                    MatchCallback on_match, void *context)
{
    const float dividend = static_cast<float>(numerator);
    // A 64-bit counter, so that a bound of INT32_MAX ends the loop instead of overflowing it.
    for (int64_t denominator = first_denominator; denominator <= last_denominator; ++denominator)
        if (dividend / static_cast<float>(denominator) == reference)
            on_match(context, numerator, static_cast<int32_t>(denominator));
}

void report_matches(double reference, int32_t numerator, int32_t first_denominator, int32_t last_denominator,
                    MatchCallback on_match, void *context)
{
    const double dividend = static_cast<double>(numerator);
    for (int64_t denominator = first_denominator; denominator <= last_denominator; ++denominator)
        if (dividend / static_cast<double>(denominator) == reference)
            on_match(context, numerator, static_cast<int32_t>(denominator));
}

namespace {

// The block's size for the reference and the bound: the largest from kMaxBlockNumerators down to
// kMinBlockNumerators whose rows pass at most about 1 % of the time (search_tiles.h). A block's
// residues keep L values, L = N / 2^-s + 1 + w for s < 0 and N for s >= 0, and the rows that have
// a c_j spread their c_j evenly over 0 .. c_bound, so a share of about L / (c_bound + 1) of them
// passes. How many rows have a c_j depends on the reference (one in R for a fraction P / R with a
// small R, else one in 2^s), and 4096 denominators tell it, in a few microseconds.
template <typename Real>
int32_t block_numerators(const ScreenParameters<Real> &parameters, int32_t bound, uint64_t largest_value)
{
    // The denominators are sampled in 16 runs of 256, one in the middle of each sixteenth of
    // 1 .. bound: whole runs, so that a pattern that repeats every R rows is seen as it is, and
    // spread evenly, as a reference near a fraction of small terms makes the first rows unlike the
    // rest.
    constexpr int32_t kRuns = 16, kRun = 256;
    int64_t sampled = 0, with_value = 0;
    for (int32_t run = 0; run < kRuns; ++run) {
        const int32_t first =
            bound <= kRuns * kRun
                ? run * kRun + 1
                : static_cast<int32_t>(int64_t{bound} * (2 * run + 1) / (2 * kRuns)) - kRun / 2;
        for (int32_t denominator = first; denominator < first + kRun && denominator <= bound; ++denominator) {
            ++sampled;
            if ((denominator_scaled(parameters, denominator) & parameters.dropped_bits) == 0)
                ++with_value;
        }
    }
    // Below 2^49 for binary32, and its product with the 4096 sampled below 2^61; below 2^55 for
    // binary64, whose products Scaled holds.
    using Scaled = typename ScreenParameters<Real>::Scaled;
    const Scaled values = Scaled{largest_value} + 1;
    const auto share_above_one_percent = [&](int32_t numerators) {
        const Scaled kept = (static_cast<uint64_t>(numerators) >> parameters.numerator_right_shift) + 1 +
                            parameters.tolerance;
        return static_cast<Scaled>(with_value) * kept * 100 > values * static_cast<Scaled>(sampled);
    };
    int32_t numerators = kMaxBlockNumerators;
    while (numerators > kMinBlockNumerators && share_above_one_percent(numerators))
        numerators /= 2;
    return numerators;
}

// The last numerator i whose d_i = i >> r is at most largest, c_bound, the largest c_j of any row,
// or INT32_MAX where that is larger.
template <typename Real>
int32_t last_reachable_numerator(const ScreenParameters<Real> &parameters, uint64_t largest)
{
    const int32_t r = parameters.numerator_right_shift;
    if (r >= 31 || largest + 1 > (uint64_t{INT32_MAX} >> r))
        return INT32_MAX;
    return static_cast<int32_t>(((largest + 1) << r) - 1);
}

// q = m * 2^e, with m the significand and its hidden bit, and e = E - (bias + p - 1) for the biased
// exponent E: E - 150 for binary32, E - 1075 for binary64. A subnormal q (E = 0) has no hidden bit
// and the spacing of E = 1, so it is m * 2^(1 - bias - p + 1) with m < 2^(p-1) (search_tiles.h).
// Zero, infinity, NaN or a sign is not covered.
template <typename Real>
bool screen_parameters_of(Real reference, int32_t bound, ScreenParameters<Real> &parameters)
{
    using Format = ScreenFormat<Real>;
    using Scaled = typename Format::Scaled;
    constexpr int32_t kFractionBits = Format::kPrecision - 1;
    const uint64_t bits = Format::bits_of(reference);
    const uint64_t fraction = bits & ((uint64_t{1} << kFractionBits) - 1);
    const int32_t biased_exponent = static_cast<int32_t>(bits >> kFractionBits);
    const int32_t all_ones = (1 << (sizeof(Real) * 8 - 1 - kFractionBits)) - 1;
    if (bits == 0 || biased_exponent >= all_ones || bound < 1 || bound > Format::kMaxBound)
        return false;
    parameters.significand = fraction | (biased_exponent == 0 ? 0 : uint64_t{1} << kFractionBits);
    parameters.bound_bits = static_cast<int32_t>(std::bit_width(static_cast<uint32_t>(bound)));
    parameters.numerator_shift = Format::kExponentOffset - std::max(biased_exponent, 1) - parameters.bound_bits;
    parameters.tolerance = parameters.numerator_shift >= 0 ? 0 : 1;
    // A_j drops the s low bits of a_j, which are bits k .. k + s - 1 of x_j, those Scaled holds.
    const int32_t k = parameters.bound_bits;
    const int32_t top = std::min(k + std::max(parameters.numerator_shift, 0), Format::kScaledBits);
    const Scaled below_top = top == Format::kScaledBits ? ~Scaled{0} : (Scaled{1} << top) - 1;
    parameters.dropped_bits = below_top & ~((Scaled{1} << k) - 1);
    parameters.denominator_shift = std::min(top, Format::kScaledBits - 1);
    parameters.numerator_right_shift = std::clamp(-parameters.numerator_shift, 0, 63);
    // c_bound: c_j does not decrease with j, so no row's is larger.
    const uint64_t largest_value =
        static_cast<uint64_t>(denominator_scaled(parameters, bound) >> parameters.denominator_shift);
    parameters.block_numerators = block_numerators(parameters, bound, largest_value);
    parameters.last_reachable_numerator = last_reachable_numerator(parameters, largest_value);
    return true;
}

} // namespace

bool screen_parameters(float reference, int32_t bound, ScreenParameters<float> &parameters)
{
    return screen_parameters_of(reference, bound, parameters);
}

#if QUOTIENT_SEARCH_BINARY64_SCREEN
bool screen_parameters(double reference, int32_t bound, ScreenParameters<double> &parameters)
{
    return screen_parameters_of(reference, bound, parameters);
}
#endif

ScreenScratch allocate_screen_scratch(int32_t block_numerators, int32_t lanes)
{
    // malloc, with room to align the residues to 64 bytes by hand: C++'s aligned nothrow new pulls
    // in thread-local storage that a static MinGW-w64 link built by Clang cannot resolve.
    constexpr size_t kAlignment = 64;
    const size_t numerators = static_cast<size_t>(block_numerators);
    const size_t vectors = numerators / static_cast<size_t>(lanes) + 1;
    const size_t bytes = numerators * (sizeof(uint16_t) + sizeof(int32_t)) + vectors * sizeof(PassedLanes);
    ScreenScratch scratch{std::malloc(bytes + kAlignment), nullptr, nullptr, nullptr};
    if (scratch.memory == nullptr)
        return scratch;
    const uintptr_t start = reinterpret_cast<uintptr_t>(scratch.memory);
    std::byte *next =
        static_cast<std::byte *>(scratch.memory) + (kAlignment - start % kAlignment) % kAlignment;
    scratch.residues = reinterpret_cast<uint16_t *>(next);
    next += numerators * sizeof(uint16_t);
    scratch.first_denominator = reinterpret_cast<int32_t *>(next);
    next += numerators * sizeof(int32_t);
    scratch.passed = reinterpret_cast<PassedLanes *>(next);
    return scratch;
}

void free_screen_scratch(const ScreenScratch &scratch)
{
    std::free(scratch.memory);
}

namespace {

// What the scalar loops divide, a row at a time: each numerator's value in the format, set once a
// row, and whether its quotient by a denominator's is the reference.
struct Binary32Division {
    float reference, dividend = 0;
    void start_row(int64_t numerator) { dividend = static_cast<float>(numerator); }
    bool matches(int64_t denominator) const { return dividend / static_cast<float>(denominator) == reference; }
};

struct Binary64Division {
    double reference, dividend = 0;
    void start_row(int64_t numerator) { dividend = static_cast<double>(numerator); }
    bool matches(int64_t denominator) const { return dividend / static_cast<double>(denominator) == reference; }
};

// A 16-bit format's quotient is binary32's, rounded again (format_quotient), so a pair matches
// where binary32's quotient of the two values in the format is one of those that round to the
// reference, lowest .. highest.
template <Format F> struct NarrowDivision {
    NarrowInterval rounding;
    float dividend = 0;
    explicit NarrowDivision(double reference) : rounding(narrow_interval(F, reference)) {}
    void start_row(int64_t numerator) { dividend = narrow_integer<F>(numerator); }
    bool matches(int64_t denominator) const
    {
        const float quotient = dividend / narrow_integer<F>(denominator);
        return quotient >= rounding.lowest && quotient <= rounding.highest;
    }
};

template <typename Division>
int32_t search_scalar_by(Division division, int32_t bound, int32_t first_numerator, int32_t last_numerator,
                         MatchCallback on_match, void *context, SearchControl *control)
{
    const std::atomic<bool> *stop = control != nullptr ? control->stop : nullptr;
    std::atomic<int64_t> *pairs_searched = control != nullptr ? control->pairs_searched : nullptr;
    int64_t pairs = 0;
    // A row's matches are held back until the row is searched to its end, so that a row cut short
    // by a stop reports nothing. Above 2^24 many denominators share a binary32 value F, but a row
    // has fewer matches than this holds: the F with fl(i) / F rounding to q lie in a range about
    // F * 2^-23 wide, and the j < 2^31 that round to them in one at most 2^31 * 2^-23 + 129 wide,
    // under 400. (A 16-bit format has many more, as each of its values above 2^p stands for many
    // integers.) Should a row fill it all the same, it reports what it holds and runs to its end.
    constexpr int32_t kHeld = 512;
    int32_t held[kHeld];
    // 64-bit counters, as in report_matches.
    for (int64_t numerator = first_numerator; numerator <= last_numerator; ++numerator) {
        division.start_row(numerator);
        int32_t held_count = 0;
        bool stoppable = true;
        for (int64_t segment = 1; segment <= bound; segment += kStopCheckDenominators) {
            if (stoppable && stop != nullptr && stop->load(std::memory_order_relaxed)) {
                if (control != nullptr)
                    control->counts.pairs_divided += pairs;
                return static_cast<int32_t>(numerator - 1);
            }
            const int64_t segment_end = std::min<int64_t>(segment + kStopCheckDenominators - 1, bound);
            for (int64_t denominator = segment; denominator <= segment_end; ++denominator) {
                if (!division.matches(denominator))
                    continue;
                if (held_count == kHeld) {
                    for (int32_t k = 0; k < held_count; ++k)
                        on_match(context, static_cast<int32_t>(numerator), held[k]);
                    held_count = 0;
                    stoppable = false;
                }
                held[held_count++] = static_cast<int32_t>(denominator);
            }
            pairs += segment_end - segment + 1;
            if (pairs_searched != nullptr)
                pairs_searched->store(pairs, std::memory_order_relaxed);
        }
        for (int32_t k = 0; k < held_count; ++k)
            on_match(context, static_cast<int32_t>(numerator), held[k]);
    }
    if (control != nullptr)
        control->counts.pairs_divided += pairs;
    return last_numerator;
}

} // namespace

int32_t search_scalar(double reference, int32_t bound, int32_t first_numerator, int32_t last_numerator,
                      MatchCallback on_match, void *context, SearchControl *control)
{
    return search_scalar_by(Binary32Division{static_cast<float>(reference)}, bound, first_numerator,
                            last_numerator, on_match, context, control);
}

int32_t search_scalar_binary64(double reference, int32_t bound, int32_t first_numerator, int32_t last_numerator,
                               MatchCallback on_match, void *context, SearchControl *control)
{
    return search_scalar_by(Binary64Division{reference}, bound, first_numerator, last_numerator, on_match,
                            context, control);
}

int32_t search_scalar_binary16(double reference, int32_t bound, int32_t first_numerator, int32_t last_numerator,
                               MatchCallback on_match, void *context, SearchControl *control)
{
    return search_scalar_by(NarrowDivision<Format::Binary16>{reference}, bound, first_numerator, last_numerator,
                            on_match, context, control);
}

int32_t search_scalar_bfloat16(double reference, int32_t bound, int32_t first_numerator, int32_t last_numerator,
                               MatchCallback on_match, void *context, SearchControl *control)
{
    return search_scalar_by(NarrowDivision<Format::Bfloat16>{reference}, bound, first_numerator, last_numerator,
                            on_match, context, control);
}

namespace {

bool always()
{
    return true;
}

#if QUOTIENT_SEARCH_X86
// libgcc's answers include whether the operating system saves the vector registers.
bool cpu_has_avx2()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

// The 16-bit lanes of zmm registers are AVX-512BW's.
bool cpu_has_avx512f_bw()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
}
#endif

// Widest first, as bench/run measures them: the screens run at two vector instructions for every
// vector of pairs, so the widest is the fastest; the x86-64 baseline SSE2, AArch64's NEON and
// WebAssembly's SIMD have 8 lanes, and the scalar loops are there for every CPU and every bound.
// binary64 runs the same screen, with its own per-row integers, on every bound.
constexpr std::array kBinary32Kernels = {
#if QUOTIENT_SEARCH_X86
    SearchKernel{"avx512-screen", cpu_has_avx512f_bw, kScreenMaxBound, true, search_avx512<Format::Binary32>},
    SearchKernel{"avx2-screen", cpu_has_avx2, kScreenMaxBound, true, search_avx2<Format::Binary32>},
    SearchKernel{"sse2-screen", always, kScreenMaxBound, true, search_sse2<Format::Binary32>},
#endif
#if QUOTIENT_SEARCH_NEON
    SearchKernel{"neon-screen", always, kScreenMaxBound, true, search_neon<Format::Binary32>},
#endif
#if QUOTIENT_SEARCH_WASM_SIMD
    SearchKernel{"wasm-screen", always, kScreenMaxBound, true, search_wasm<Format::Binary32>},
#endif
    SearchKernel{"scalar", always, INT32_MAX, false, search_scalar},
};

constexpr std::array kBinary64Kernels = {
#if QUOTIENT_SEARCH_BINARY64_SCREEN
#if QUOTIENT_SEARCH_X86
    SearchKernel{"avx512-screen", cpu_has_avx512f_bw, INT32_MAX, true, search_avx512<Format::Binary64>,
                 Format::Binary64},
    SearchKernel{"avx2-screen", cpu_has_avx2, INT32_MAX, true, search_avx2<Format::Binary64>, Format::Binary64},
    SearchKernel{"sse2-screen", always, INT32_MAX, true, search_sse2<Format::Binary64>, Format::Binary64},
#endif
#if QUOTIENT_SEARCH_NEON
    SearchKernel{"neon-screen", always, INT32_MAX, true, search_neon<Format::Binary64>, Format::Binary64},
#endif
#if QUOTIENT_SEARCH_WASM_SIMD
    SearchKernel{"wasm-screen", always, INT32_MAX, true, search_wasm<Format::Binary64>, Format::Binary64},
#endif
#endif
    SearchKernel{"scalar", always, INT32_MAX, false, search_scalar_binary64, Format::Binary64},
};

// The 16-bit formats divide every pair in binary32's lanes, where the denominators' values come
// from binary32's exactly: up to 2^24, and up to 65519 for binary16, past which its integers are
// infinite (search_divisions.h).
constexpr int32_t kBinary16Divisions = 65519;
constexpr std::array kBinary16Kernels = {
#if QUOTIENT_SEARCH_X86
    SearchKernel{"avx512-divide", cpu_has_avx512f_bw, kBinary16Divisions, false, search_avx512<Format::Binary16>,
                 Format::Binary16},
    SearchKernel{"avx2-divide", cpu_has_avx2, kBinary16Divisions, false, search_avx2<Format::Binary16>,
                 Format::Binary16},
    SearchKernel{"sse2-divide", always, kBinary16Divisions, false, search_sse2<Format::Binary16>, Format::Binary16},
#endif
#if QUOTIENT_SEARCH_NEON
    SearchKernel{"neon-divide", always, kBinary16Divisions, false, search_neon<Format::Binary16>, Format::Binary16},
#endif
#if QUOTIENT_SEARCH_WASM_SIMD
    SearchKernel{"wasm-divide", always, kBinary16Divisions, false, search_wasm<Format::Binary16>, Format::Binary16},
#endif
    SearchKernel{"scalar", always, INT32_MAX, false, search_scalar_binary16, Format::Binary16},
};

constexpr std::array kBfloat16Kernels = {
#if QUOTIENT_SEARCH_X86
    SearchKernel{"avx512-divide", cpu_has_avx512f_bw, kScreenMaxBound, false, search_avx512<Format::Bfloat16>,
                 Format::Bfloat16},
    SearchKernel{"avx2-divide", cpu_has_avx2, kScreenMaxBound, false, search_avx2<Format::Bfloat16>,
                 Format::Bfloat16},
    SearchKernel{"sse2-divide", always, kScreenMaxBound, false, search_sse2<Format::Bfloat16>, Format::Bfloat16},
#endif
#if QUOTIENT_SEARCH_NEON
    SearchKernel{"neon-divide", always, kScreenMaxBound, false, search_neon<Format::Bfloat16>, Format::Bfloat16},
#endif
#if QUOTIENT_SEARCH_WASM_SIMD
    SearchKernel{"wasm-divide", always, kScreenMaxBound, false, search_wasm<Format::Bfloat16>, Format::Bfloat16},
#endif
    SearchKernel{"scalar", always, INT32_MAX, false, search_scalar_bfloat16, Format::Bfloat16},
};

} // namespace

std::span<const SearchKernel> search_kernels(Format format)
{
    switch (format) {
    case Format::Binary16:
        return kBinary16Kernels;
    case Format::Bfloat16:
        return kBfloat16Kernels;
    case Format::Binary64:
        return kBinary64Kernels;
    case Format::Binary32:
        break;
    }
    return kBinary32Kernels;
}

const SearchKernel &select_search_kernel(int32_t bound, Format format)
{
    const std::span<const SearchKernel> kernels = search_kernels(format);
    for (const SearchKernel &kernel : kernels)
        if (bound <= kernel.max_bound && kernel.cpu_supports())
            return kernel;
    return kernels.back();
}

namespace {

// The search itself, once the rounding is to nearest. Its divisions, the reference's among them,
// must not be moved to before the rounding mode is set or after the caller's is given back, and
// without -frounding-math the compiler assumes the mode never changes. So this is a call the
// optimiser may not look into: not inlined, and for GCC not analysed across (noipa), so that it
// cannot be taken for a pure function whose call may move; Clang has no noipa, but the call
// reaches on_match, which it must assume writes memory, so it cannot move either. A reference
// given as a fraction is divided here; one given as a value has its denominator 0.
#if defined(__clang__)
[[gnu::noinline]]
#else
[[gnu::noipa]]
#endif
int32_t
search_rounding_to_nearest(const SearchKernel *kernel, double reference, int32_t reference_numerator,
                           int32_t reference_denominator, int32_t bound, int32_t first_numerator,
                           int32_t last_numerator, MatchCallback on_match, void *context,
                           const std::atomic<bool> *stop, std::atomic<int64_t> *pairs_searched)
{
    if (reference_denominator != 0)
        reference = static_cast<float>(reference_numerator) / static_cast<float>(reference_denominator);
    SearchControl control;
    control.stop = stop;
    control.pairs_searched = pairs_searched;
    return kernel->search(reference, bound, first_numerator, last_numerator, on_match, context, &control);
}

// The numerators clipped to 1 .. bound, the rounding set to nearest for the search and given back.
int32_t search_numerators(const SearchKernel *kernel, Format format, double reference, int32_t reference_numerator,
                          int32_t reference_denominator, int32_t bound, int32_t first_numerator,
                          int32_t last_numerator, MatchCallback on_match, void *context,
                          const std::atomic<bool> *stop, std::atomic<int64_t> *pairs_searched)
{
    first_numerator = std::max(first_numerator, 1);
    last_numerator = std::min(last_numerator, bound);
    if (first_numerator > last_numerator)
        return last_numerator;
    if (kernel == nullptr)
        kernel = &select_search_kernel(bound, format);
    const int caller_rounding = std::fegetround();
    std::fesetround(FE_TONEAREST);
    const int32_t last_searched =
        search_rounding_to_nearest(kernel, reference, reference_numerator, reference_denominator, bound,
                                   first_numerator, last_numerator, on_match, context, stop, pairs_searched);
    std::fesetround(caller_rounding);
    return last_searched;
}

} // namespace

void quotient_search(int32_t reference_numerator, int32_t reference_denominator, int32_t bound,
                     MatchCallback on_match, void *context)
{
    search_numerators(nullptr, Format::Binary32, 0.0, reference_numerator, reference_denominator, bound, 1, bound,
                      on_match, context, nullptr, nullptr);
}

int32_t quotient_search_format(Format format, double reference, int32_t bound, int32_t first_numerator,
                               int32_t last_numerator, MatchCallback on_match, void *context,
                               const SearchKernel *kernel, const std::atomic<bool> *stop,
                               std::atomic<int64_t> *pairs_searched)
{
    return search_numerators(kernel, format, reference, 0, 0, bound, first_numerator, last_numerator, on_match,
                             context, stop, pairs_searched);
}

const SearchKernel *find_search_kernel(const char *name, Format format)
{
    for (const SearchKernel &kernel : search_kernels(format))
        if (std::strcmp(kernel.name, name) == 0)
            return &kernel;
    return nullptr;
}

#if defined(__clang__) && !defined(__wasm__)
#pragma float_control(pop)
#endif
