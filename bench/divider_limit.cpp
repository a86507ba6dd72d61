// 10^10 binary32 divisions in vectors of 16 (avx512) or 8 (avx2) lanes, eight independent ones
// at a time, with nothing else in the loop: the fastest any search that divides can be.
#include <immintrin.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr long kDivisions = 10'000'000'000L;
constexpr int kChains = 8;

// The empty asm makes each denominator look changed, so that no division is hoisted out of the
// loop, and each quotient look used, so that none is dropped; it emits no instruction.
__attribute__((target("avx512f"))) float divide_avx512()
{
    const __m512 numerator = _mm512_set1_ps(14277.0f);
    __m512 denominators[kChains];
    for (int k = 0; k < kChains; ++k)
        denominators[k] = _mm512_set1_ps(static_cast<float>(k + 1));
    for (long n = 0; n < kDivisions / (16 * kChains); ++n)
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
    for (long n = 0; n < kDivisions / (8 * kChains); ++n)
        for (int k = 0; k < kChains; ++k) {
            __m256 quotient = _mm256_div_ps(numerator, denominators[k]);
            asm volatile("" : "+x"(denominators[k]) : "x"(quotient));
        }
    return _mm256_cvtss_f32(denominators[0]);
}

struct Width {
    const char *name;
    bool supported;
    float (*divide)();
};

} // namespace

// With a width, divides in it; with none, lists the widths this CPU runs.
int main(int argc, char **argv)
{
    const Width widths[] = {{"avx512", __builtin_cpu_supports("avx512f") != 0, divide_avx512},
                            {"avx2", __builtin_cpu_supports("avx2") != 0, divide_avx2}};
    for (const Width &width : widths) {
        if (!width.supported)
            continue;
        if (argc < 2)
            std::printf("%s\n", width.name);
        else if (std::strcmp(argv[1], width.name) == 0)
            return width.divide() > 0.0f ? 0 : 1;
    }
    if (argc < 2)
        return 0;
    std::fprintf(stderr, "divider_limit: no width %s on this CPU\n", argv[1]);
    return 2;
}
