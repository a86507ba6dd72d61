#!/usr/bin/env python3
"""float-fractions --format F against peers that share none of its code: numpy's float16 and float64
arithmetic for binary16 and binary64, and for bfloat16 (which numpy lacks) exact rounding in integers
worked out here. Each case runs the program and compares its lines with every pair the peer finds,
on whole small domains and on windows of numerators at the formats' largest bounds, on values that
include ties, subnormal quotients, the largest finite value and the smallest normal one.

Usage: format_peers_test.py [--quick] [LAUNCHER...] PROGRAM (--quick: the cases that take the
program well under a second, for one that runs slowly, under Wine or qemu)
"""
import subprocess
import sys

import numpy as np

PRECISION = {"binary16": 11, "bfloat16": 8}
SMALLEST_NORMAL_EXPONENT = {"binary16": -14, "bfloat16": -126}


def program_lines(program, words):
    result = subprocess.run([*program, *words], capture_output=True, timeout=600, check=False)
    if result.returncode != 0:
        raise AssertionError(f"{words}: status {result.returncode}: {result.stderr.decode()}")
    # A Windows program writes its lines in text mode, \r\n.
    return result.stdout.decode().replace("\r\n", "\n")


def rounded_integers(integers, precision):
    """Each integer rounded to `precision` significant bits, ties to even, as (significand,
    exponent) with the significand in [2^(p-1), 2^p): exact integer arithmetic."""
    n = integers.astype(np.int64)
    width = np.floor(np.log2(n)).astype(np.int64) + 1
    # log2 of an int64 near a power of two may land on either side: correct it exactly.
    width = np.where((np.int64(1) << (width - 1)) > n, width - 1, width)
    width = np.where((np.int64(1) << width) <= n, width + 1, width)
    excess = width - precision
    shift_left = np.maximum(-excess, 0)
    shift_right = np.maximum(excess, 0)
    kept = (n << shift_left) >> shift_right
    rest = n - ((n >> shift_right) << shift_right)
    half = np.where(shift_right > 0, np.int64(1) << np.maximum(shift_right - 1, 0), 0)
    up = (shift_right > 0) & ((rest > half) | ((rest == half) & (kept % 2 == 1)))
    kept = kept + up
    exponent = excess.copy()
    carried = kept == (np.int64(1) << precision)
    kept = np.where(carried, kept >> 1, kept)
    exponent = np.where(carried, exponent + 1, exponent)
    return kept, exponent


def rounded_quotients(a, ea, b, eb, precision, least_exponent):
    """The quotient (a 2^ea) / (b 2^eb) of two values with p-bit significands, rounded to p bits
    with ties to even and to the subnormals' spacing below 2^least_exponent, as (significand,
    exponent) normalised the same way (significand 0 for zero). Exact, in int64."""
    # The quotient's binary exponent: a / b is in [1, 2) or [1/2, 1).
    at_least_one = a >= b
    top = ea - eb - np.where(at_least_one, 0, 1)
    quantum = np.maximum(top, least_exponent) - (precision - 1)
    # round(a 2^(ea - eb - quantum) / b): the shift is at most about p + 1, and may be negative for
    # a subnormal result, where the divisor takes it.
    shift = ea - eb - quantum
    numerator = a << np.maximum(shift, 0)
    divisor = b << np.maximum(-shift, 0)
    whole, remainder = np.divmod(numerator, divisor)
    twice = 2 * remainder
    whole = whole + ((twice > divisor) | ((twice == divisor) & (whole % 2 == 1)))
    # Normalise: the significand into [2^(p-1), 2^p) where it is normal.
    carried = whole == (np.int64(1) << precision)
    whole = np.where(carried, whole >> 1, whole)
    quantum = np.where(carried, quantum + 1, quantum)
    return whole, quantum


def normalised(significand, exponent, precision):
    while significand != 0 and significand < 2 ** (precision - 1):
        significand *= 2
        exponent -= 1
    return significand, exponent


def bfloat16_reference(text):
    """bfloat16's value of P/Q, as (significand, exponent), by the same exact rounding."""
    p, q = (int(part) for part in text.split("/"))
    (a,), (ea,) = rounded_integers(np.array([p]), 8)
    (b,), (eb,) = rounded_integers(np.array([q]), 8)
    (r,), (er,) = rounded_quotients(np.array([a]), np.array([ea]), np.array([b]), np.array([eb]), 8, -126)
    return int(r), int(er)


def peer_lines(format_name, value, bound, first, last):
    """Every matching pair, as the program's lines, by the peer."""
    lines = []
    denominators = np.arange(1, bound + 1, dtype=np.int64)
    if format_name == "bfloat16":
        reference = bfloat16_reference(value)
        b, eb = rounded_integers(denominators, 8)
        for i in range(first, last + 1):
            (a,), (ea,) = rounded_integers(np.array([i]), 8)
            r, er = rounded_quotients(np.full_like(b, a), np.full_like(b, ea), b, eb, 8, -126)
            # Normalised like the reference: subnormal quotients cannot occur for integers here.
            hits = np.nonzero((r == reference[0]) & (er == reference[1]))[0]
            lines += [f"{i} {j + 1}\n" for j in hits]
        return "".join(lines)
    kind = np.float16 if format_name == "binary16" else np.float64
    with np.errstate(over="ignore"):
        divisors = denominators.astype(kind)
        p, q = (int(part) for part in value.split("/"))
        reference = kind(kind(p) / kind(q))
        for i in range(first, last + 1):
            hits = np.nonzero(kind(i) / divisors == reference)[0]
            lines += [f"{i} {j + 1}\n" for j in hits]
    return "".join(lines)


# (format, value P/Q, bound, first numerator, last numerator)
CASES = [
    ("binary16", "1/3", 2000, 1, 2000),
    ("binary16", "1/7", 3000, 1, 3000),
    ("binary16", "7/9", 2500, 1, 2500),
    ("binary16", "1/65519", 65519, 1, 6),            # subnormal quotients, 2^-16
    ("binary16", "3/65519", 65519, 1, 30),
    ("binary16", "65519/1", 65519, 65470, 65519),    # the largest finite value, 65504
    ("binary16", "1/16384", 65519, 1, 8),            # 2^-14, the smallest normal
    ("binary16", "2049/2048", 65519, 32760, 32790),  # 2049 rounds to 2048: a tie
    ("binary16", "4/3", 65519, 65480, 65519),
    ("bfloat16", "1/3", 3000, 1, 3000),
    ("bfloat16", "257/256", 3000, 1, 1000),          # 257 is a tie of bfloat16, to 256
    ("bfloat16", "3/1", 16777216, 16777214, 16777216),
    ("bfloat16", "7/5", 16777217, 16777216, 16777217),  # past the vector kernels, the scalar loops
    ("binary64", "1/3", 3000, 1, 3000),
    ("binary64", "14277/99938", 100000, 14270, 14280),
    ("binary64", "9999991/9999990", 10000000, 9999980, 10000000),
]


def main():
    quick = sys.argv[1] == "--quick"
    program = sys.argv[2:] if quick else sys.argv[1:]
    failed = set()
    cases = [case for case in CASES if not quick or case[2] * (case[4] - case[3] + 1) <= 10**7]
    for format_name, value, bound, first, last in cases:
        words = ["--format", format_name, "-b", str(bound), "-n", f"{first}:{last}", value]
        got = program_lines(program, words)
        expected = peer_lines(format_name, value, bound, first, last)
        if got != expected:
            failed.add((format_name, value, bound, first))
            print(f"FAIL {' '.join(words)}: {got.count(chr(10))} lines, the peer {expected.count(chr(10))}")
        else:
            print(f"ok   {' '.join(words)}: {got.count(chr(10))} lines")
        # The count and the lowest terms agree with the lines.
        if first == 1 and last == bound and bound <= 3000:
            count = program_lines(program, ["-c", *words]).strip()
            lowest = program_lines(program, ["--lowest-terms", *words])
            coprime = "".join(line for line in expected.splitlines(keepends=True)
                              if np.gcd(*map(int, line.split())) == 1)
            if count != str(expected.count("\n")) or lowest != coprime:
                failed.add((format_name, value, bound, first))
                print(f"FAIL {' '.join(words)}: -c or --lowest-terms")
    if failed:
        print(f"{len(failed)} of {len(cases)} cases failed")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
