// The speed limits a search can be held to, each given 10^10 lanes of work and nothing else:
//   fma-*:    a binary32 fused multiply-add per lane, in vectors of 16 (avx512) or 8 (avx2) lanes,
//             eight independent chains at a time: the fastest a search that spends one FMA a pair
//             can be;
//   16bit-*:  a 16-bit subtract and an unsigned minimum per lane, in vectors of 32 (avx512),
//             16 (avx2) or 8 (sse2, whose minimum is signed) lanes, in as many rows as the screen
//             keeps at that width: the fastest the screen's own instructions run.
#include <immintrin.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr long kLanes = 10'000'000'000L;
constexpr int kChains = 8;

// The chains and rows are unrolled so that they stay in registers. The empty asm makes an operand
// look changed, so that no operation is hoisted out of the loop, or a result look used, so that
// none is dropped; it emits no instruction.
__attribute__((target("avx512f"))) bool fma_avx512()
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
    return _mm512_cvtss_f32(chains[0]) > 0.0f;
}

__attribute__((target("avx2,fma"))) bool fma_avx2()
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
    return _mm256_cvtss_f32(chains[0]) > 0.0f;
}

// Each row's residue less a vector of numerators, folded into the row's running minimum, in as
// many rows as the screen keeps at that width. As in the screen, the numerators are loaded in turn
// from 2 KiB of residues, and the rows come in and go out through memory, so that the loop has the
// registers to itself. The functions are outside the anonymous namespace, so that the compiler
// does not make constants of their arguments.
} // namespace

alignas(64) unsigned short numerator_residues[1024];
short kDenominatorResidues[14] = {3, 10, 17, 24, 31, 38, 45, 52, 59, 66, 73, 80, 87, 94};

__attribute__((target("avx512f,avx512bw"), noinline)) void
sixteen_bit_avx512_rows(const unsigned short *residues, long vectors, __m512i (&smallest)[14])
{
    __m512i denominators[14], rows[14];
    const __m512i first = _mm512_load_si512(residues);
#pragma GCC unroll 16
    for (int k = 0; k < 14; ++k) {
        denominators[k] = _mm512_set1_epi16(kDenominatorResidues[k]);
        rows[k] = _mm512_sub_epi16(denominators[k], first);
    }
    for (long vector = 1; vector < vectors; ++vector) {
        const __m512i numerators = _mm512_load_si512(residues + vector % (1024 / 32) * 32);
#pragma GCC unroll 16
        for (int k = 0; k < 14; ++k)
            rows[k] = _mm512_min_epu16(_mm512_sub_epi16(denominators[k], numerators), rows[k]);
    }
#pragma GCC unroll 16
    for (int k = 0; k < 14; ++k)
        smallest[k] = rows[k];
}

__attribute__((target("avx512f,avx512bw"))) bool sixteen_bit_avx512()
{
    __m512i smallest[14];
    sixteen_bit_avx512_rows(numerator_residues, kLanes / (32 * 14), smallest);
    return _mm512_cvtsi512_si32(smallest[0]) != 1;
}

__attribute__((target("avx2"), noinline)) void sixteen_bit_avx2_rows(const unsigned short *residues,
                                                                     long vectors, __m256i (&smallest)[7])
{
    __m256i denominators[7], rows[7];
    const __m256i first = _mm256_load_si256(reinterpret_cast<const __m256i *>(residues));
#pragma GCC unroll 16
    for (int k = 0; k < 7; ++k) {
        denominators[k] = _mm256_set1_epi16(kDenominatorResidues[k]);
        rows[k] = _mm256_sub_epi16(denominators[k], first);
    }
    for (long vector = 1; vector < vectors; ++vector) {
        const __m256i numerators =
            _mm256_load_si256(reinterpret_cast<const __m256i *>(residues + vector % (1024 / 16) * 16));
#pragma GCC unroll 16
        for (int k = 0; k < 7; ++k)
            rows[k] = _mm256_min_epu16(_mm256_sub_epi16(denominators[k], numerators), rows[k]);
    }
#pragma GCC unroll 16
    for (int k = 0; k < 7; ++k)
        smallest[k] = rows[k];
}

__attribute__((target("avx2"))) bool sixteen_bit_avx2()
{
    __m256i smallest[7];
    sixteen_bit_avx2_rows(numerator_residues, kLanes / (16 * 7), smallest);
    return _mm256_cvtsi256_si32(smallest[0]) != 1;
}

__attribute__((target("sse2"), noinline)) void sixteen_bit_sse2_rows(const unsigned short *residues,
                                                                     long vectors, __m128i (&smallest)[7])
{
    __m128i denominators[7], rows[7];
    const __m128i first = _mm_load_si128(reinterpret_cast<const __m128i *>(residues));
#pragma GCC unroll 16
    for (int k = 0; k < 7; ++k) {
        denominators[k] = _mm_set1_epi16(kDenominatorResidues[k]);
        rows[k] = _mm_sub_epi16(denominators[k], first);
    }
    for (long vector = 1; vector < vectors; ++vector) {
        const __m128i numerators =
            _mm_load_si128(reinterpret_cast<const __m128i *>(residues + vector % (1024 / 8) * 8));
#pragma GCC unroll 16
        for (int k = 0; k < 7; ++k)
            rows[k] = _mm_min_epi16(_mm_sub_epi16(denominators[k], numerators), rows[k]);
    }
#pragma GCC unroll 16
    for (int k = 0; k < 7; ++k)
        smallest[k] = rows[k];
}

__attribute__((target("sse2"))) bool sixteen_bit_sse2()
{
    __m128i smallest[7];
    sixteen_bit_sse2_rows(numerator_residues, kLanes / (8 * 7), smallest);
    return _mm_cvtsi128_si32(smallest[0]) != 1;
}

namespace {

struct Limit {
    const char *name;
    bool supported;
    bool (*run)();
};

} // namespace

// With a name, runs that limit; with none, lists the ones this CPU runs.
int main(int argc, char **argv)
{
    const bool avx512 = __builtin_cpu_supports("avx512f") != 0;
    const bool avx2 = __builtin_cpu_supports("avx2") != 0;
    const Limit limits[] = {
        {"fma-avx512", avx512, fma_avx512},
        {"fma-avx2", avx2 && __builtin_cpu_supports("fma") != 0, fma_avx2},
        {"16bit-avx512", avx512 && __builtin_cpu_supports("avx512bw") != 0, sixteen_bit_avx512},
        {"16bit-avx2", avx2, sixteen_bit_avx2},
        {"16bit-sse2", true, sixteen_bit_sse2},
    };
    for (const Limit &limit : limits) {
        if (!limit.supported)
            continue;
        if (argc < 2)
            std::printf("%s\n", limit.name);
        else if (std::strcmp(argv[1], limit.name) == 0)
            return limit.run() ? 0 : 1;
    }
    if (argc < 2)
        return 0;
    std::fprintf(stderr, "unit_limits: no limit %s on this CPU\n", argv[1]);
    return 2;
}
