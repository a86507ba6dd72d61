#!/usr/bin/env python3
"""float-fractions --describe against exact rational arithmetic, worked out here apart from the
program: the value from its bits, its neighbours and the midpoints to them as Fractions, the
decimals by Python's decimal module, and the simplest fraction by a walk down the Stern-Brocot
tree, checked by brute force where its denominator is small and, for a few, against the first line
of the program's own search.

Usage: describe_test.py [--quick] [LAUNCHER...] PROGRAM (--quick: the table of chosen values only,
for a program that is slow to start, as under Wine)
"""
import decimal
import random
import subprocess
import sys
from fractions import Fraction

MAX_TERM = 2**24


def value_of(bits):
    """The positive finite binary32 value with these bits, exactly; 2^128 for the infinity."""
    exponent_field, significand_field = bits >> 23, bits & 0x7FFFFF
    if exponent_field == 255:
        return Fraction(2**128)
    if exponent_field == 0:
        return Fraction(significand_field, 2**149)
    return Fraction(significand_field | 0x800000) * Fraction(2) ** (exponent_field - 150)


def plain_decimal(value):
    """Every digit of a dyadic rational, no exponent, no trailing zero."""
    decimal.getcontext().prec = 400
    text = format(decimal.Decimal(value.numerator) / decimal.Decimal(value.denominator), "f")
    if "." in text:
        text = text.rstrip("0").rstrip(".")
    return text


def simplest_between(low, high, closed):
    """The fraction of least denominator in the interval, by the Stern-Brocot tree, taking each
    run of steps in one direction at once."""

    def left_of(x):
        return x < low or (x == low and not closed)

    def right_of(x):
        return x > high or (x == high and not closed)

    a, b, c, d = 0, 1, 1, 0  # the bounds a/b and c/d, c/d = 1/0 being infinity
    while True:
        mediant = Fraction(a + c, b + d)
        if not left_of(mediant) and not right_of(mediant):
            return mediant
        if left_of(mediant):
            # The most steps right, k, that keep (a + k c) / (b + k d) left of the interval.
            k = 1
            while left_of(Fraction(a + 2 * k * c, b + 2 * k * d)):
                k *= 2
            step = k
            while step > 1:
                step //= 2
                if left_of(Fraction(a + (k + step) * c, b + (k + step) * d)):
                    k += step
            a, b = a + k * c, b + k * d
        else:
            k = 1
            while right_of(Fraction(2 * k * a + c, 2 * k * b + d)):
                k *= 2
            step = k
            while step > 1:
                step //= 2
                if right_of(Fraction((k + step) * a + c, (k + step) * b + d)):
                    k += step
            c, d = k * a + c, k * b + d
        if b > 2**60:
            return None


def brute_force_simplest(low, high, closed, most):
    for q in range(1, most + 1):
        p = low * q
        p = p.numerator // p.denominator
        for candidate in (p, p + 1):
            x = Fraction(candidate, q)
            if candidate >= 1 and (low < x < high or (closed and (x == low or x == high))):
                return x
    return None


def expected(bits):
    q = value_of(bits)
    below = value_of(bits - 1) if bits > 1 else Fraction(0)
    above = value_of(bits + 1)
    low, high = (q + below) / 2, (q + above) / 2
    closed = bits % 2 == 0
    simplest = simplest_between(low, high, closed)
    if simplest is not None and (simplest.numerator > MAX_TERM or simplest.denominator > MAX_TERM):
        simplest = None
    if simplest is not None and simplest.denominator <= 2000:
        assert brute_force_simplest(low, high, closed, 2000) == simplest, hex(bits)
    ends = "[]" if closed else "()"
    text = (
        f"bits: 0x{bits:08X}\n"
        f"exact value: {plain_decimal(q)}\n"
        f"rounded from: {ends[0]}{plain_decimal(low)}, {plain_decimal(high)}{ends[1]}\n"
    )
    if simplest is None:
        text += f"simplest fraction: none with both terms up to {MAX_TERM}\n"
    else:
        text += f"simplest fraction: {simplest.numerator}/{simplest.denominator}\n"
    return text, simplest


def run(command):
    done = subprocess.run(command, capture_output=True, check=False, timeout=120)
    return done.returncode, done.stdout.decode().replace("\r\n", "\n"), done.stderr.decode()


def main():
    program = sys.argv[1:]
    quick = program[0] == "--quick"
    if quick:
        program = program[1:]
    table = [
        0x3F800000,  # 1, a power of two: the spacing below is half as wide
        0x40000000,  # 2
        0x3F800001,  # just above 1, odd
        0x3F7FFFFF,  # just below 1
        0x40400000,  # 3, even
        0x3DCCCCCD,  # 0.1, odd
        0x3E124985,  # quotient-search's value
        0x3EAAAAAB,  # 1/3
        0x7F7FFFFF,  # the largest finite value: above it, infinity
        0x7F000000,  # a power of two near the top
        0x00800000,  # the smallest normal value: below it the subnormal spacing, not half of it
        0x00800001,
        0x007FFFFF,  # the largest subnormal
        0x00000001,  # the smallest
        0x4B800000,  # 2^24: 16777216/1, the largest term there is
        0x4B800001,  # above it: no fraction of small enough terms
        0x33800000,  # 2^-24: 1/16777216
        0x337FFFFF,  # just below 2^-24
        0x2EDBE6FF,  # 1e-10
    ]
    generator = random.Random(20261221)
    if not quick:
        table += [generator.randrange(0x00000001, 0x7F800000) for _ in range(150)]
        table += [generator.randrange(0x33000000, 0x4B800000) for _ in range(150)]
    failures = 0
    for bits in table:
        want, _ = expected(bits)
        status, out, err = run(program + ["--describe", "--bits", f"0x{bits:08X}"])
        if status != 0 or out != want or err:
            failures += 1
            print(f"0x{bits:08X}: status {status}, stderr {err!r}\n got:\n{out}\n want:\n{want}")
    # The other forms of VALUE describe the value they round to.
    for value, bits in (("0.1", 0x3DCCCCCD), ("14277/99938", 0x3E124985), ("0x1.24930ap-3", 0x3E124985)):
        status, out, _ = run(program + ["--describe", value])
        if status != 0 or out != expected(bits)[0]:
            failures += 1
            print(f"{value}: status {status}\n got:\n{out}")
    # The simplest fraction is the first line of a search whose bound covers it.
    for bits in (0x3DCCCCCD, 0x3E124985, 0x3EAAAAAB, 0x40400000, 0x3F800000):
        _, simplest = expected(bits)
        bound = max(simplest.numerator, simplest.denominator)
        status, out, _ = run(program + ["-b", str(bound), "-n", f"1:{simplest.numerator}", "--bits", f"0x{bits:08X}"])
        first = out.split("\n", 1)[0]
        if status != 0 or first != f"{simplest.numerator} {simplest.denominator}":
            failures += 1
            print(f"0x{bits:08X}: the search's first line is {first!r}, not {simplest}")
    print(f"{len(table)} values described, {failures} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
