// The speed limits of the two units a search can lean on, each given 10^10 binary32 lanes of work
// and nothing else, in vectors of 16 (avx512) or 8 (avx2) lanes, eight independent chains at a time:
//   divide:     a division per lane, the fastest any search that divides every pair can be;
//   fma:        a fused multiply-add per lane, the fastest a search that spends one FMA a pair
//               can be;
//   screen-mix: an FMA and the instruction that folds its result per lane, the fastest the
//               screen's instruction mix runs on this CPU.
#include <immintrin.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr long kLanes = 10'000'000'000L;
constexpr int kChains = 8;

// The chains are unrolled so that they stay in registers. The empty asm makes each operand look changed, so
// that no operation is hoisted out of the loop, and each result look used, so that none is dropped; it emits
// no instruction.
__attribute__((target("avx512f"))) float divide_avx512()
{
    const __m512 numerator = _mm512_set1_ps(14277.0f);
    __m512 denominators[kChains];
    for (int k = 0; k < kChains; ++k)
        denominators[k] = _mm512_set1_ps(static_cast<float>(k + 1));
    for (long n = 0; n < kLanes / (16 * kChains); ++n)
#pragma GCC unroll 8
        for (int k = 0; k < kChains; ++k) {
            __m512 quotient = _mm512_div_ps(numerator, denominators[k]);
            asm volatile("" : "+v"(denominators[k]) : "v"(quotient));
        }
    return _mm512_cvtss_f32(denominators[0]);
}

__attribute__((target("avx2"))) float divide_avx2()
{
    const __m256 numerator = _mm256_set1_ps(14277.0f);
    __m256 denominators[kChains];
    for (int k = 0; k < kChains; ++k)
        denominators[k] = _mm256_set1_ps(static_cast<float>(k + 1));
    for (long n = 0; n < kLanes / (8 * kChains); ++n)
#pragma GCC unroll 8
        for (int k = 0; k < kChains; ++k) {
            __m256 quotient = _mm256_div_ps(numerator, denominators[k]);
            asm volatile("" : "+x"(denominators[k]) : "x"(quotient));
        }
    return _mm256_cvtss_f32(denominators[0]);
}

// Each chain feeds its FMA's result into its next one: eight chains cover the FMA's latency.
__attribute__((target("avx512f"))) float fma_avx512()
{
    const __m512 factor = _mm512_set1_ps(0.999f);
    const __m512 addend = _mm512_set1_ps(0.001f);
    __m512 chains[kChains];
    for (int k = 0; k < kChains; ++k)
        chains[k] = _mm512_set1_ps(static_cast<float>(k + 1));
    for (long n = 0; n < kLanes / (16 * kChains); ++n)
#pragma GCC unroll 8
        for (int k = 0; k < kChains; ++k) {
            chains[k] = _mm512_fmadd_ps(chains[k], factor, addend);
            asm volatile("" : "+v"(chains[k]));
        }
    return _mm512_cvtss_f32(chains[0]);
}

__attribute__((target("avx2,fma"))) float fma_avx2()
{
    const __m256 factor = _mm256_set1_ps(0.999f);
    const __m256 addend = _mm256_set1_ps(0.001f);
    __m256 chains[kChains];
    for (int k = 0; k < kChains; ++k)
        chains[k] = _mm256_set1_ps(static_cast<float>(k + 1));
    for (long n = 0; n < kLanes / (8 * kChains); ++n)
#pragma GCC unroll 8
        for (int k = 0; k < kChains; ++k) {
            chains[k] = _mm256_fmadd_ps(chains[k], factor, addend);
            asm volatile("" : "+x"(chains[k]));
        }
    return _mm256_cvtss_f32(chains[0]);
}

// The screen's own instruction mix and nothing else: for each vector of denominators and each of
// its rows, one FMA and one fold of its result (with AVX-512 vrangeps, and an AND in every fourth
// row; with AVX2 an AND), as the screening kernels do, without their blocks, tests or walks.
__attribute__((target("avx512f,avx512dq"))) float screen_mix_avx512()
{
    constexpr int kRows = 12;
    const __m512 reference = _mm512_set1_ps(0.14285858f);
    const __m512 step = _mm512_set1_ps(16.0f);
    __m512 denominators = _mm512_setr_ps(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    __m512 numerators[kRows], smallest[kRows];
    for (int k = 0; k < kRows; ++k) {
        numerators[k] = _mm512_set1_ps(static_cast<float>(k + 1));
        smallest[k] = _mm512_set1_ps(1e30f);
    }
    for (long n = 0; n < kLanes / (16 * kRows); ++n) {
#pragma GCC unroll 12
        for (int k = 0; k < kRows; ++k) {
            const __m512 tests = _mm512_fnmadd_ps(reference, denominators, numerators[k]);
            smallest[k] =
                k % 4 == 3 ? _mm512_and_ps(smallest[k], tests) : _mm512_range_ps(smallest[k], tests, 0x0A);
        }
        denominators = _mm512_add_ps(denominators, step);
    }
    float sum = 0.0f;
    for (int k = 0; k < kRows; ++k)
        sum += _mm512_cvtss_f32(smallest[k]);
    return sum + 1.0f;
}

__attribute__((target("avx2,fma"))) float screen_mix_avx2()
{
    constexpr int kRows = 8;
    const __m256 reference = _mm256_set1_ps(0.14285858f);
    const __m256 step = _mm256_set1_ps(8.0f);
    __m256 denominators = _mm256_setr_ps(1, 2, 3, 4, 5, 6, 7, 8);
    __m256 numerators[kRows], bits[kRows];
    for (int k = 0; k < kRows; ++k) {
        numerators[k] = _mm256_set1_ps(static_cast<float>(k + 1));
        bits[k] = _mm256_castsi256_ps(_mm256_set1_epi32(-1));
    }
    for (long n = 0; n < kLanes / (8 * kRows); ++n) {
#pragma GCC unroll 8
        for (int k = 0; k < kRows; ++k)
            bits[k] = _mm256_and_ps(bits[k], _mm256_fnmadd_ps(reference, denominators, numerators[k]));
        denominators = _mm256_add_ps(denominators, step);
    }
    float sum = 0.0f;
    for (int k = 0; k < kRows; ++k)
        sum += _mm256_cvtss_f32(bits[k]);
    return sum == 0.0f ? 2.0f : 1.0f;
}

struct Limit {
    const char *name;
    bool supported;
    float (*run)();
};

} // namespace

// With a name, runs that limit; with none, lists the ones this CPU runs.
int main(int argc, char **argv)
{
    const bool avx512 = __builtin_cpu_supports("avx512f") != 0;
    const bool avx2 = __builtin_cpu_supports("avx2") != 0;
    const Limit limits[] = {
        {"divide-avx512", avx512, divide_avx512},
        {"divide-avx2", avx2, divide_avx2},
        {"fma-avx512", avx512, fma_avx512},
        {"fma-avx2", avx2 && __builtin_cpu_supports("fma") != 0, fma_avx2},
        {"screen-mix-avx512", avx512 && __builtin_cpu_supports("avx512dq") != 0, screen_mix_avx512},
        {"screen-mix-avx2", avx2 && __builtin_cpu_supports("fma") != 0, screen_mix_avx2}};
    for (const Limit &limit : limits) {
        if (!limit.supported)
            continue;
        if (argc < 2)
            std::printf("%s\n", limit.name);
        else if (std::strcmp(argv[1], limit.name) == 0)
            return limit.run() > 0.0f ? 0 : 1;
    }
    if (argc < 2)
        return 0;
    std::fprintf(stderr, "unit_limits: no limit %s on this CPU\n", argv[1]);
    return 2;
}
