// The speed limits of the two units a search can lean on, each given 10^10 binary32 lanes of work
// and nothing else, in vectors of 16 (avx512) or 8 (avx2) lanes, eight independent chains at a time:
//   divide: a division per lane, the fastest any search that divides every pair can be;
//   fma:    a fused multiply-add per lane, the fastest a search that spends one FMA a pair can be.
#include <immintrin.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr long kLanes = 10'000'000'000L;
constexpr int kChains = 8;

// The chains are unrolled so that they stay in registers. The empty asm makes each operand look changed, so that no operation is hoisted out of the loop,
// and each result look used, so that none is dropped; it emits no instruction.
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
    const Limit limits[] = {{"divide-avx512", avx512, divide_avx512},
                            {"divide-avx2", avx2, divide_avx2},
                            {"fma-avx512", avx512, fma_avx512},
                            {"fma-avx2", avx2 && __builtin_cpu_supports("fma") != 0, fma_avx2}};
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
