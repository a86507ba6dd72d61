#!/usr/bin/env python3
"""float-fractions --describe, in every format (--format), against exact rational arithmetic, worked out here apart from the program: the value from its bits, its
neighbours and the midpoints to them as Fractions, the decimals by Python's decimal module, and the
simplest fraction by a walk down the Stern-Brocot tree, checked by brute force where its
denominator is small and, for a few, against the first line of the program's own search.

Usage: describe_test.py [--quick] [LAUNCHER...] PROGRAM (--quick: the tables of chosen values only,
for a program that is slow to start, as under Wine)
"""
import decimal
import random
import subprocess
import sys
from fractions import Fraction


class Format:
    def __init__(self, name, width, precision, min_exponent, max_exponent):
        self.name, self.width, self.precision = name, width, precision
        self.min_exponent, self.max_exponent = min_exponent, max_exponent
        self.max_term = 2**precision
        self.fraction_bits = precision - 1
        self.infinity = ((max_exponent - min_exponent + 2) << self.fraction_bits)

    def value_of(self, bits):
        """The positive finite value with these bits, exactly; 2^(emax + 1) for the infinity."""
        exponent_field, significand_field = bits >> self.fraction_bits, bits & ((1 << self.fraction_bits) - 1)
        if bits == self.infinity:
            return Fraction(2) ** (self.max_exponent + 1)
        subnormal_exponent = self.min_exponent - self.fraction_bits
        if exponent_field == 0:
            return significand_field * Fraction(2) ** subnormal_exponent
        significand = significand_field | 1 << self.fraction_bits
        return significand * Fraction(2) ** (subnormal_exponent + exponent_field - 1)

    def power_of_two(self, k):
        """The bits of 2^k, a normal value."""
        return (k - self.min_exponent + 1) << self.fraction_bits

    def bits_text(self, bits):
        return f"0x{bits:0{self.width // 4}X}"


BINARY16 = Format("binary16", 16, 11, -14, 15)
BFLOAT16 = Format("bfloat16", 16, 8, -126, 127)
BINARY32 = Format("binary32", 32, 24, -126, 127)
BINARY64 = Format("binary64", 64, 53, -1022, 1023)
FORMATS = (BINARY16, BFLOAT16, BINARY32, BINARY64)


def plain_decimal(value):
    """Every digit of a dyadic rational, no exponent, no trailing zero. The context traps an
    inexact division, so a digit too few fails rather than rounds."""
    exact = decimal.Context(prec=2000, traps=[decimal.Inexact])
    text = format(exact.divide(decimal.Decimal(value.numerator), decimal.Decimal(value.denominator)), "f")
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


def expected(form, bits):
    q = form.value_of(bits)
    below = form.value_of(bits - 1) if bits > 1 else Fraction(0)
    above = form.value_of(bits + 1)
    low, high = (q + below) / 2, (q + above) / 2
    closed = bits % 2 == 0
    simplest = simplest_between(low, high, closed)
    if simplest is not None and (simplest.numerator > form.max_term or simplest.denominator > form.max_term):
        simplest = None
    if simplest is not None and simplest.denominator <= 2000:
        assert brute_force_simplest(low, high, closed, 2000) == simplest, hex(bits)
    ends = "[]" if closed else "()"
    text = (
        f"bits: {form.bits_text(bits)}\n"
        f"exact value: {plain_decimal(q)}\n"
        f"rounded from: {ends[0]}{plain_decimal(low)}, {plain_decimal(high)}{ends[1]}\n"
    )
    if simplest is None:
        text += f"simplest fraction: none with both terms up to {form.max_term}\n"
    else:
        text += f"simplest fraction: {simplest.numerator}/{simplest.denominator}\n"
    return text, simplest


def chosen_values(form):
    """The bits of the values at every edge the description has, in any format."""
    one = form.power_of_two(0)
    smallest_normal = form.power_of_two(form.min_exponent)
    return [
        one,  # a power of two: the spacing below is half as wide
        form.power_of_two(1),
        one + 1,  # just above 1, odd: an open interval
        one + 2,  # even: a closed one
        one - 1,  # just below 1
        one + (1 << form.fraction_bits) + (1 << (form.fraction_bits - 1)),  # 3
        form.infinity - 1,  # the largest finite value: above it, infinity
        form.power_of_two(form.max_exponent),  # a power of two near the top
        smallest_normal,  # below it the subnormal spacing, not half of it
        smallest_normal + 1,
        smallest_normal - 1,  # the largest subnormal
        1,  # the smallest
        2,
        form.power_of_two(form.precision),  # 2^p: 2^p/1, the largest term there is
        form.power_of_two(form.precision) + 1,  # above it: no fraction of small enough terms
        form.power_of_two(-form.precision),  # 1/2^p
        form.power_of_two(-form.precision) - 1,  # just below it
    ]


def random_values(form, generator):
    """Seeded values of every size, and as many where a fraction of small terms can be found."""
    values = [generator.randrange(1, form.infinity) for _ in range(150)]
    values += [
        generator.randrange(form.power_of_two(-form.precision - 1), form.power_of_two(form.precision))
        for _ in range(150)
    ]
    return values


def run(command):
    done = subprocess.run(command, capture_output=True, check=False, timeout=120)
    return done.returncode, done.stdout.decode().replace("\r\n", "\n"), done.stderr.decode()


def check_formats(program, quick, generator):
    """Every format's chosen values, and seeded ones, as --format F --describe describes them, and
    for the chosen ones the simplest fraction as the first line of a search; the failures."""
    failures = 0
    near_a_tenth = {"binary16": 0x2E66, "bfloat16": 0x3DCD, "binary32": 0x3DCCCCCD, "binary64": 0x3FB999999999999A}
    for form in FORMATS:
        chosen = chosen_values(form) + [near_a_tenth[form.name]]
        table = chosen + ([] if quick else random_values(form, generator))
        for bits in table:
            want, simplest = expected(form, bits)
            words = ["--format", form.name, "--bits", form.bits_text(bits)]
            status, out, err = run(program + words + ["--describe"])
            if status != 0 or out != want or err:
                failures += 1
                print(f"{form.name} {form.bits_text(bits)}: status {status}, stderr {err!r}\n got:\n{out}\n want:\n{want}")
            # Up to the larger of its terms, the simplest fraction is the search's first line.
            if bits in chosen and simplest is not None and max(simplest.numerator, simplest.denominator) <= 65519:
                bound = max(simplest.numerator, simplest.denominator)
                status, out, _ = run(program + words + ["-b", str(bound), "-n", f"1:{simplest.numerator}"])
                first = out.split("\n", 1)[0]
                if status != 0 or first != f"{simplest.numerator} {simplest.denominator}":
                    failures += 1
                    print(f"{form.name} {form.bits_text(bits)}: the search's first line is {first!r}, not {simplest}")
        print(f"{form.name}: {len(table)} values described")
    return failures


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
        want, _ = expected(BINARY32, bits)
        status, out, err = run(program + ["--describe", "--bits", f"0x{bits:08X}"])
        if status != 0 or out != want or err:
            failures += 1
            print(f"0x{bits:08X}: status {status}, stderr {err!r}\n got:\n{out}\n want:\n{want}")
    # The other forms of VALUE describe the value they round to.
    for value, bits in (("0.1", 0x3DCCCCCD), ("14277/99938", 0x3E124985), ("0x1.24930ap-3", 0x3E124985)):
        status, out, _ = run(program + ["--describe", value])
        if status != 0 or out != expected(BINARY32, bits)[0]:
            failures += 1
            print(f"{value}: status {status}\n got:\n{out}")
    # The simplest fraction is the first line of a search whose bound covers it.
    for bits in (0x3DCCCCCD, 0x3E124985, 0x3EAAAAAB, 0x40400000, 0x3F800000):
        _, simplest = expected(BINARY32, bits)
        bound = max(simplest.numerator, simplest.denominator)
        status, out, _ = run(program + ["-b", str(bound), "-n", f"1:{simplest.numerator}", "--bits", f"0x{bits:08X}"])
        first = out.split("\n", 1)[0]
        if status != 0 or first != f"{simplest.numerator} {simplest.denominator}":
            failures += 1
            print(f"0x{bits:08X}: the search's first line is {first!r}, not {simplest}")
    print(f"{len(table)} values described, {failures} failures")
    format_failures = check_formats(program, quick, generator)
    print(f"every format: {format_failures} failures")
    failures += format_failures
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
