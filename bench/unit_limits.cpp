// The speed limits a search can be held to, each given 10^10 lanes of work and nothing else:
//   fma-*:     a binary32 fused multiply-add per lane, in vectors of 16 (avx512) or 8 (avx2) lanes,
//              eight independent chains at a time: the fastest a search that spends one FMA a pair
//              can be;
//   16bit-*:   a 16-bit subtract and an unsigned minimum per lane, in vectors of 32 (avx512),
//              16 (avx2) or 8 (sse2) lanes, in as many rows as the screen keeps at that width: the
//              fastest the screen's own instructions run. SSE2's minimum is signed, and its
//              two-operand subtract overwrites what it subtracts from, so there, as in the kernel,
//              each row's residue is copied first;
//   div-*:     a binary32 division per lane, in vectors of 16 (avx512), 8 (avx2) or 4 (sse2) lanes,
//              eight independent divisions at a time: the fastest a search that divides every pair
//              in binary32 lanes (binary16 and bfloat16) can be;
//   cmpneq-avx512: one masked 16-bit compare per vector of 32 lanes, keeping each of seven rows'
//              "no lane equal yet" in a mask register: the fastest a screen that needs only
//              equality (w = 0) can run.
//
// Every loop is written in assembly and starts on a 64-byte boundary, so that its speed cannot
// depend on where the compiler or the linker puts it: the same instructions, compiled, ran 13 to
// 20 % slower where the loop fell across three 64-byte lines, and a limit slower than what it
// limits is no limit. Each has the kernel's own overhead for every vector of numerators (a load,
// a pointer increment, a compare and a branch) and goes again and again over 16 KiB of residues,
// which stay in the L1 cache.
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

constexpr int64_t kLanes = 10'000'000'000L;
constexpr int64_t kResidues = 8192;

alignas(64) uint16_t numerator_residues[kResidues];
// The rows' residues, and what the loops leave, so that nothing they compute is unused.
alignas(64) uint16_t row_residues[14 * 32];
alignas(64) uint16_t result[32];

// The passes over the residues that give 10^10 lanes or more, each residue against every row.
int64_t passes(int64_t rows)
{
    return (kLanes + kResidues * rows - 1) / (kResidues * rows);
}

// The outer loop starts each pass; the inner loop, aligned, goes over the residues.
#define LOOP_START                                                                                           \
    "1:\n\t"                                                                                                 \
    "mov %[residues], %%rax\n\t"                                                                             \
    ".p2align 6\n"                                                                                           \
    "2:\n\t"
#define LOOP_END(bytes)                                                                                      \
    "add $" #bytes ", %%rax\n\t"                                                                             \
    "cmp %[end], %%rax\n\t"                                                                                  \
    "jne 2b\n\t"                                                                                             \
    "dec %[passes]\n\t"                                                                                      \
    "jnz 1b\n\t"
#define OPERANDS                                                                                               \
    : [passes] "+r"(count)                                                                                       \
    : [rows] "r"(row_residues), [residues] "r"(numerator_residues), [end] "r"(numerator_residues + kResidues),   \
      [out] "r"(result)

// clang-format off

// zmm0-13 the rows' residues, zmm14-27 their minima, zmm28 the numerators' residues.
#define ROW_AVX512(row, minimum)                                                                                 \
    "vpsubw %%zmm28, %%zmm" #row ", %%zmm29\n\t"                                                                 \
    "vpminuw %%zmm29, %%zmm" #minimum ", %%zmm" #minimum "\n\t"

__attribute__((target("avx512f,avx512bw"))) bool sixteen_bit_avx512()
{
    int64_t count = passes(14);
    asm volatile(
        "vmovdqa64 0(%[rows]), %%zmm0\n\t"    "vmovdqa64 64(%[rows]), %%zmm1\n\t"
        "vmovdqa64 128(%[rows]), %%zmm2\n\t"  "vmovdqa64 192(%[rows]), %%zmm3\n\t"
        "vmovdqa64 256(%[rows]), %%zmm4\n\t"  "vmovdqa64 320(%[rows]), %%zmm5\n\t"
        "vmovdqa64 384(%[rows]), %%zmm6\n\t"  "vmovdqa64 448(%[rows]), %%zmm7\n\t"
        "vmovdqa64 512(%[rows]), %%zmm8\n\t"  "vmovdqa64 576(%[rows]), %%zmm9\n\t"
        "vmovdqa64 640(%[rows]), %%zmm10\n\t" "vmovdqa64 704(%[rows]), %%zmm11\n\t"
        "vmovdqa64 768(%[rows]), %%zmm12\n\t" "vmovdqa64 832(%[rows]), %%zmm13\n\t"
        "vpternlogd $0xff, %%zmm14, %%zmm14, %%zmm14\n\t"
        "vmovdqa64 %%zmm14, %%zmm15\n\t" "vmovdqa64 %%zmm14, %%zmm16\n\t" "vmovdqa64 %%zmm14, %%zmm17\n\t"
        "vmovdqa64 %%zmm14, %%zmm18\n\t" "vmovdqa64 %%zmm14, %%zmm19\n\t" "vmovdqa64 %%zmm14, %%zmm20\n\t"
        "vmovdqa64 %%zmm14, %%zmm21\n\t" "vmovdqa64 %%zmm14, %%zmm22\n\t" "vmovdqa64 %%zmm14, %%zmm23\n\t"
        "vmovdqa64 %%zmm14, %%zmm24\n\t" "vmovdqa64 %%zmm14, %%zmm25\n\t" "vmovdqa64 %%zmm14, %%zmm26\n\t"
        "vmovdqa64 %%zmm14, %%zmm27\n\t"
        LOOP_START
        "vmovdqa64 (%%rax), %%zmm28\n\t"
        ROW_AVX512(0, 14) ROW_AVX512(1, 15) ROW_AVX512(2, 16) ROW_AVX512(3, 17) ROW_AVX512(4, 18)
        ROW_AVX512(5, 19) ROW_AVX512(6, 20) ROW_AVX512(7, 21) ROW_AVX512(8, 22) ROW_AVX512(9, 23)
        ROW_AVX512(10, 24) ROW_AVX512(11, 25) ROW_AVX512(12, 26) ROW_AVX512(13, 27)
        LOOP_END(64)
        "vpminuw %%zmm27, %%zmm14, %%zmm14\n\t"
        "vmovdqu64 %%zmm14, (%[out])\n\t"
        "vzeroupper\n\t"
        OPERANDS
        : "rax", "memory", "cc", "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9",
          "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15", "xmm16", "xmm17", "xmm18", "xmm19", "xmm20",
          "xmm21", "xmm22", "xmm23", "xmm24", "xmm25", "xmm26", "xmm27", "xmm28", "xmm29");
    return result[0] != 1;
}

// ymm0-6 the rows' residues, ymm7-13 their minima, ymm14 the numerators' residues.
#define ROW_AVX2(row, minimum)                                                                                   \
    "vpsubw %%ymm14, %%ymm" #row ", %%ymm15\n\t"                                                                 \
    "vpminuw %%ymm15, %%ymm" #minimum ", %%ymm" #minimum "\n\t"

bool sixteen_bit_avx2()
{
    int64_t count = passes(7);
    asm volatile(
        "vmovdqa 0(%[rows]), %%ymm0\n\t"   "vmovdqa 32(%[rows]), %%ymm1\n\t"  "vmovdqa 64(%[rows]), %%ymm2\n\t"
        "vmovdqa 96(%[rows]), %%ymm3\n\t"  "vmovdqa 128(%[rows]), %%ymm4\n\t" "vmovdqa 160(%[rows]), %%ymm5\n\t"
        "vmovdqa 192(%[rows]), %%ymm6\n\t"
        "vpcmpeqw %%ymm7, %%ymm7, %%ymm7\n\t"
        "vmovdqa %%ymm7, %%ymm8\n\t"  "vmovdqa %%ymm7, %%ymm9\n\t"  "vmovdqa %%ymm7, %%ymm10\n\t"
        "vmovdqa %%ymm7, %%ymm11\n\t" "vmovdqa %%ymm7, %%ymm12\n\t" "vmovdqa %%ymm7, %%ymm13\n\t"
        LOOP_START
        "vmovdqa (%%rax), %%ymm14\n\t"
        ROW_AVX2(0, 7) ROW_AVX2(1, 8) ROW_AVX2(2, 9) ROW_AVX2(3, 10) ROW_AVX2(4, 11) ROW_AVX2(5, 12)
        ROW_AVX2(6, 13)
        LOOP_END(32)
        "vpminuw %%ymm13, %%ymm7, %%ymm7\n\t"
        "vmovdqu %%ymm7, (%[out])\n\t"
        "vzeroupper\n\t"
        OPERANDS
        : "rax", "memory", "cc", "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9",
          "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15");
    return result[0] != 1;
}

// xmm0-6 the rows' residues, xmm7-13 their minima, xmm14 the numerators' residues.
#define ROW_SSE2(row, minimum)                                                                                   \
    "movdqa %%xmm" #row ", %%xmm15\n\t"                                                                          \
    "psubw %%xmm14, %%xmm15\n\t"                                                                                 \
    "pminsw %%xmm15, %%xmm" #minimum "\n\t"

bool sixteen_bit_sse2()
{
    int64_t count = passes(7);
    asm volatile(
        "movdqa 0(%[rows]), %%xmm0\n\t"  "movdqa 16(%[rows]), %%xmm1\n\t" "movdqa 32(%[rows]), %%xmm2\n\t"
        "movdqa 48(%[rows]), %%xmm3\n\t" "movdqa 64(%[rows]), %%xmm4\n\t" "movdqa 80(%[rows]), %%xmm5\n\t"
        "movdqa 96(%[rows]), %%xmm6\n\t"
        "pcmpeqw %%xmm7, %%xmm7\n\t" "psrlw $1, %%xmm7\n\t"
        "movdqa %%xmm7, %%xmm8\n\t"  "movdqa %%xmm7, %%xmm9\n\t"  "movdqa %%xmm7, %%xmm10\n\t"
        "movdqa %%xmm7, %%xmm11\n\t" "movdqa %%xmm7, %%xmm12\n\t" "movdqa %%xmm7, %%xmm13\n\t"
        LOOP_START
        "movdqa (%%rax), %%xmm14\n\t"
        ROW_SSE2(0, 7) ROW_SSE2(1, 8) ROW_SSE2(2, 9) ROW_SSE2(3, 10) ROW_SSE2(4, 11) ROW_SSE2(5, 12)
        ROW_SSE2(6, 13)
        LOOP_END(16)
        "pminsw %%xmm13, %%xmm7\n\t"
        "movdqu %%xmm7, (%[out])\n\t"
        OPERANDS
        : "rax", "memory", "cc", "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9",
          "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15");
    return result[0] != 1;
}

// zmm0-6 the rows' residues, k1-7 their "no lane equal yet", zmm7 the numerators' residues.
#define ROW_CMPNEQ(row, mask) "vpcmpneqw %%zmm7, %%zmm" #row ", %%k" #mask "%{%%k" #mask "%}\n\t"

__attribute__((target("avx512f,avx512bw"))) bool cmpneq_avx512()
{
    int64_t count = passes(7);
    asm volatile(
        "vmovdqa64 0(%[rows]), %%zmm0\n\t"   "vmovdqa64 64(%[rows]), %%zmm1\n\t"
        "vmovdqa64 128(%[rows]), %%zmm2\n\t" "vmovdqa64 192(%[rows]), %%zmm3\n\t"
        "vmovdqa64 256(%[rows]), %%zmm4\n\t" "vmovdqa64 320(%[rows]), %%zmm5\n\t"
        "vmovdqa64 384(%[rows]), %%zmm6\n\t"
        "kxnord %%k0, %%k0, %%k1\n\t" "kmovd %%k1, %%k2\n\t" "kmovd %%k1, %%k3\n\t" "kmovd %%k1, %%k4\n\t"
        "kmovd %%k1, %%k5\n\t" "kmovd %%k1, %%k6\n\t" "kmovd %%k1, %%k7\n\t"
        LOOP_START
        "vmovdqa64 (%%rax), %%zmm7\n\t"
        ROW_CMPNEQ(0, 1) ROW_CMPNEQ(1, 2) ROW_CMPNEQ(2, 3) ROW_CMPNEQ(3, 4) ROW_CMPNEQ(4, 5)
        ROW_CMPNEQ(5, 6) ROW_CMPNEQ(6, 7)
        LOOP_END(64)
        "kandd %%k7, %%k1, %%k1\n\t"
        "kmovd %%k1, (%[out])\n\t"
        "vzeroupper\n\t"
        OPERANDS
        : "rax", "memory", "cc", "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "k1", "k2", "k3",
          "k4", "k5", "k6", "k7");
    return result[0] != 1;
}

// Eight independent chains of FMAs: zmm0-7 or ymm0-7 the chains, and the factor and the addend.
#define FMA_CHAINS(r)                                                                                            \
    "vfmadd132ps %%" #r "8, %%" #r "9, %%" #r "0\n\t" "vfmadd132ps %%" #r "8, %%" #r "9, %%" #r "1\n\t"          \
    "vfmadd132ps %%" #r "8, %%" #r "9, %%" #r "2\n\t" "vfmadd132ps %%" #r "8, %%" #r "9, %%" #r "3\n\t"          \
    "vfmadd132ps %%" #r "8, %%" #r "9, %%" #r "4\n\t" "vfmadd132ps %%" #r "8, %%" #r "9, %%" #r "5\n\t"          \
    "vfmadd132ps %%" #r "8, %%" #r "9, %%" #r "6\n\t" "vfmadd132ps %%" #r "8, %%" #r "9, %%" #r "7\n\t"

const float kFactorAndAddend[2] = {0.999f, 0.001f};

// The chains in registers 0-7 of kind r (zmm or ymm), the factor in 8, the addend in 9.
#define FMA_LIMIT(r, lanes)                                                                                      \
    int64_t count = kLanes / ((lanes) * 8);                                                                      \
    asm volatile(                                                                                                \
        "vbroadcastss 0(%[constants]), %%" #r "8\n\t" "vbroadcastss 4(%[constants]), %%" #r "9\n\t"             \
        "vmovaps %%" #r "8, %%" #r "0\n\t" "vmovaps %%" #r "8, %%" #r "1\n\t" "vmovaps %%" #r "8, %%" #r "2\n\t" \
        "vmovaps %%" #r "8, %%" #r "3\n\t" "vmovaps %%" #r "8, %%" #r "4\n\t" "vmovaps %%" #r "8, %%" #r "5\n\t" \
        "vmovaps %%" #r "8, %%" #r "6\n\t" "vmovaps %%" #r "8, %%" #r "7\n\t"                                   \
        ".p2align 6\n"                                                                                           \
        "1:\n\t"                                                                                                 \
        FMA_CHAINS(r)                                                                                            \
        "dec %[passes]\n\t"                                                                                      \
        "jnz 1b\n\t"                                                                                             \
        "vmovss %%xmm0, (%[out])\n\t"                                                                            \
        "vzeroupper\n\t"                                                                                         \
        : [passes] "+r"(count)                                                                                   \
        : [constants] "r"(kFactorAndAddend), [out] "r"(result)                                                   \
        : "memory", "cc", "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9");      \
    return result[0] != 1

__attribute__((target("avx512f"))) bool fma_avx512()
{
    FMA_LIMIT(zmm, 16);
}

bool fma_avx2()
{
    FMA_LIMIT(ymm, 8);
}

// Eight independent divisions of the dividend in register 8 by the divisors in 0-7, into 9-15 and 8's
// copy in 16 (zmm, ymm) or, SSE2's division overwriting its dividend, into copies of it made first.
const float kDivisors[16] = {3.0f, 5.0f, 7.0f, 9.0f, 11.0f, 13.0f, 17.0f, 19.0f,
                             23.0f, 29.0f, 31.0f, 37.0f, 41.0f, 43.0f, 47.0f, 53.0f};

#define DIV_LOAD(r)                                                                                              \
    "vbroadcastss 0(%[divisors]), %%" #r "0\n\t"  "vbroadcastss 4(%[divisors]), %%" #r "1\n\t"                   \
    "vbroadcastss 8(%[divisors]), %%" #r "2\n\t"  "vbroadcastss 12(%[divisors]), %%" #r "3\n\t"                  \
    "vbroadcastss 16(%[divisors]), %%" #r "4\n\t" "vbroadcastss 20(%[divisors]), %%" #r "5\n\t"                  \
    "vbroadcastss 24(%[divisors]), %%" #r "6\n\t" "vbroadcastss 28(%[divisors]), %%" #r "7\n\t"                  \
    "vbroadcastss 32(%[divisors]), %%" #r "8\n\t"
#define DIV_EIGHT(r)                                                                                             \
    "vdivps %%" #r "0, %%" #r "8, %%" #r "9\n\t"  "vdivps %%" #r "1, %%" #r "8, %%" #r "10\n\t"                  \
    "vdivps %%" #r "2, %%" #r "8, %%" #r "11\n\t" "vdivps %%" #r "3, %%" #r "8, %%" #r "12\n\t"                  \
    "vdivps %%" #r "4, %%" #r "8, %%" #r "13\n\t" "vdivps %%" #r "5, %%" #r "8, %%" #r "14\n\t"                  \
    "vdivps %%" #r "6, %%" #r "8, %%" #r "15\n\t" "vdivps %%" #r "7, %%" #r "8, %%" #r "9\n\t"
#define DIV_LIMIT(r, lanes)                                                                                      \
    int64_t count = kLanes / ((lanes) * 8);                                                                      \
    asm volatile(                                                                                                \
        DIV_LOAD(r)                                                                                              \
        ".p2align 6\n"                                                                                           \
        "1:\n\t"                                                                                                 \
        DIV_EIGHT(r)                                                                                             \
        "dec %[passes]\n\t"                                                                                      \
        "jnz 1b\n\t"                                                                                             \
        "vmovups %%" #r "9, (%[out])\n\t"                                                                        \
        : [passes] "+r"(count)                                                                                   \
        : [divisors] "r"(kDivisors), [out] "r"(result)                                                           \
        : "memory", "cc", "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9",       \
          "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15");                                               \
    return result[0] != 1

__attribute__((target("avx512f"))) bool div_avx512()
{
    DIV_LIMIT(zmm, 16);
}

__attribute__((target("avx2"))) bool div_avx2()
{
    DIV_LIMIT(ymm, 8);
}

#define DIV_SSE2(divisor, quotient)                                                                              \
    "movaps %%xmm8, %%xmm" #quotient "\n\t" "divps %%xmm" #divisor ", %%xmm" #quotient "\n\t"

bool div_sse2()
{
    int64_t count = kLanes / (4 * 8);
    asm volatile(
        "movss 0(%[divisors]), %%xmm0\n\t"  "shufps $0, %%xmm0, %%xmm0\n\t"
        "movss 4(%[divisors]), %%xmm1\n\t"  "shufps $0, %%xmm1, %%xmm1\n\t"
        "movss 8(%[divisors]), %%xmm2\n\t"  "shufps $0, %%xmm2, %%xmm2\n\t"
        "movss 12(%[divisors]), %%xmm3\n\t" "shufps $0, %%xmm3, %%xmm3\n\t"
        "movss 16(%[divisors]), %%xmm4\n\t" "shufps $0, %%xmm4, %%xmm4\n\t"
        "movss 20(%[divisors]), %%xmm5\n\t" "shufps $0, %%xmm5, %%xmm5\n\t"
        "movss 24(%[divisors]), %%xmm6\n\t" "shufps $0, %%xmm6, %%xmm6\n\t"
        "movss 28(%[divisors]), %%xmm7\n\t" "shufps $0, %%xmm7, %%xmm7\n\t"
        "movss 32(%[divisors]), %%xmm8\n\t" "shufps $0, %%xmm8, %%xmm8\n\t"
        ".p2align 6\n"
        "1:\n\t"
        DIV_SSE2(0, 9) DIV_SSE2(1, 10) DIV_SSE2(2, 11) DIV_SSE2(3, 12)
        DIV_SSE2(4, 13) DIV_SSE2(5, 14) DIV_SSE2(6, 15) DIV_SSE2(7, 9)
        "dec %[passes]\n\t"
        "jnz 1b\n\t"
        "movups %%xmm9, (%[out])\n\t"
        : [passes] "+r"(count)
        : [divisors] "r"(kDivisors), [out] "r"(result)
        : "memory", "cc", "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9",
          "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15");
    return result[0] != 1;
}

// clang-format on

struct Limit {
    const char *name;
    bool supported;
    bool (*run)();
};

} // namespace

// With a name, runs that limit; with none, lists the ones this CPU runs.
int main(int argc, char **argv)
{
    const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
    const bool avx2 = __builtin_cpu_supports("avx2") != 0;
    const Limit limits[] = {
        {"fma-avx512", avx512, fma_avx512},
        {"fma-avx2", avx2 && __builtin_cpu_supports("fma"), fma_avx2},
        {"16bit-avx512", avx512, sixteen_bit_avx512},
        {"16bit-avx2", avx2, sixteen_bit_avx2},
        {"16bit-sse2", true, sixteen_bit_sse2},
        {"cmpneq-avx512", avx512, cmpneq_avx512},
        {"div-avx512", avx512, div_avx512},
        {"div-avx2", avx2, div_avx2},
        {"div-sse2", true, div_sse2},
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
