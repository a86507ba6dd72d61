#!/usr/bin/env python3
"""Draws docs/answer.svg: why exactly 148 fractions i/(7i - 1) share the binary32 quotient of 14277/99938.

For each numerator i from 14100 to 14310 it plots i/(7i - 1) - q, where q is the binary32 value of
14277/99938, in units of 2^-27 (half the spacing of binary32 values at q), computed in exact
rational arithmetic. The reals strictly inside (-1, 1) round to q, since q's significand is odd;
the fractions that land there are the answer.

    docs/answer_figure.py              writes docs/answer.svg
    docs/answer_figure.py --check      exits 1 unless docs/answer.svg is what it would write
    docs/answer_figure.py --inside     prints the numerators it marks as inside, one a line
"""
import os
import sys
from fractions import Fraction

FIGURE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "answer.svg")
FIRST, LAST = 14100, 14310


def binary32(x):
    """The positive rational x rounded to binary32 (24 significant bits, ties to even), as
    (significand, exponent) with x ~ significand * 2^exponent and 2^23 <= significand < 2^24."""
    exponent = x.numerator.bit_length() - x.denominator.bit_length() - 24
    while x / Fraction(2) ** exponent >= 2**24:
        exponent += 1
    while x / Fraction(2) ** exponent < 2**23:
        exponent -= 1
    scaled = x / Fraction(2) ** exponent
    significand, rest = divmod(scaled.numerator, scaled.denominator)
    twice_rest = 2 * rest
    if twice_rest > scaled.denominator or (twice_rest == scaled.denominator and significand % 2 == 1):
        significand += 1
        if significand == 2**24:
            significand, exponent = 2**23, exponent + 1
    return significand, exponent


SIGNIFICAND, EXPONENT = binary32(Fraction(14277, 99938))
Q = SIGNIFICAND * Fraction(2) ** EXPONENT
# Half the spacing of binary32 values at q, the figure's vertical unit. The significand is odd and
# not 2^23, so the reals that round to q are exactly those less than one unit from it.
UNIT = Fraction(2) ** (EXPONENT - 1)
assert SIGNIFICAND % 2 == 1 and SIGNIFICAND != 2**23


def offset(i):
    """i/(7i - 1) - q in units, exactly."""
    return (Fraction(i, 7 * i - 1) - Q) / UNIT


def inside(i):
    return abs(offset(i)) < 1


# The chart's frame, in SVG user units, and the vertical range shown, in units of 2^-27.
WIDTH, HEIGHT = 640, 360
LEFT, RIGHT, TOP, BOTTOM = 70, 620, 30, 300
Y_LOW, Y_HIGH = -2, 2
X_TICKS = range(14100, 14301, 50)
Y_TICKS = range(Y_LOW, Y_HIGH + 1)


def x_of(i):
    return LEFT + (RIGHT - LEFT) * (i - FIRST) / (LAST - FIRST)


def y_of(units):
    return BOTTOM - (BOTTOM - TOP) * (float(units) - Y_LOW) / (Y_HIGH - Y_LOW)


def svg():
    one_seventh = float((Fraction(1, 7) - Q) / UNIT)
    numerators = range(FIRST, LAST + 1)
    answer = [i for i in numerators if inside(i)]
    lines = [
        f'<svg xmlns="http://www.w3.org/2000/svg" width="{WIDTH}" height="{HEIGHT}" '
        f'viewBox="0 0 {WIDTH} {HEIGHT}" font-family="sans-serif" font-size="12">',
        "<title>i/(7i - 1) - q for i from 14100 to 14310, in units of 2^-27: "
        f"the {len(answer)} inside (-1, 1) round to q</title>",
        f'<rect width="{WIDTH}" height="{HEIGHT}" fill="white"/>',
        # The open interval that rounds to q.
        f'<rect x="{LEFT}" y="{y_of(1):.1f}" width="{RIGHT - LEFT}" height="{y_of(-1) - y_of(1):.1f}" '
        'fill="#dde8f4"/>',
        f'<text x="{RIGHT - 6}" y="{y_of(1) + 15:.1f}" text-anchor="end" fill="#35608c">'
        "rounds to q: (-1, 1)</text>",
        f'<line x1="{LEFT}" y1="{y_of(0):.1f}" x2="{RIGHT}" y2="{y_of(0):.1f}" stroke="#35608c" '
        'stroke-dasharray="4 3"/>',
        f'<text x="{LEFT + 6}" y="{y_of(0) - 5:.1f}" fill="#35608c">q = 14277/99938 in binary32</text>',
        # The axes, their ticks and labels.
        f'<path d="M{LEFT},{TOP} V{BOTTOM} H{RIGHT}" fill="none" stroke="black"/>',
    ]
    for i in X_TICKS:
        x = x_of(i)
        lines.append(f'<line x1="{x:.1f}" y1="{BOTTOM}" x2="{x:.1f}" y2="{BOTTOM + 5}" stroke="black"/>')
        lines.append(f'<text x="{x:.1f}" y="{BOTTOM + 19}" text-anchor="middle">{i}</text>')
    for units in Y_TICKS:
        y = y_of(units)
        lines.append(f'<line x1="{LEFT - 5}" y1="{y:.1f}" x2="{LEFT}" y2="{y:.1f}" stroke="black"/>')
        lines.append(f'<text x="{LEFT - 9}" y="{y + 4:.1f}" text-anchor="end">{units}</text>')
    lines.append(f'<text x="{(LEFT + RIGHT) / 2:.1f}" y="{HEIGHT - 12}" text-anchor="middle">'
                 "numerator i (denominator 7i - 1)</text>")
    lines.append(f'<text transform="translate(18 {(TOP + BOTTOM) / 2:.1f}) rotate(-90)" text-anchor="middle">'
                 "i/(7i - 1) - q, in units of 2^-27</text>")
    # The fractions: filled inside the interval, hollow outside it.
    for i in numerators:
        units = offset(i)
        if Y_LOW <= units <= Y_HIGH:
            style = 'fill="#1f4e79"' if inside(i) else 'fill="white" stroke="#888888"'
            lines.append(f'<circle cx="{x_of(i):.2f}" cy="{y_of(units):.2f}" r="1.8" {style}/>')
    for i, anchor, dy in ((answer[0], "start", -10), (answer[-1], "end", 16)):
        lines.append(f'<text x="{x_of(i):.1f}" y="{y_of(offset(i)) + dy:.1f}" text-anchor="{anchor}">'
                     f"{i}</text>")
    # 1/7 and its multiples, far below.
    arrow_x = x_of(14210)
    lines.append(f'<path d="M{arrow_x:.1f},{BOTTOM - 40} V{BOTTOM - 8} m-4,-6 l4,6 l4,-6" fill="none" '
                 'stroke="#8c3535"/>')
    lines.append(f'<text x="{arrow_x + 8:.1f}" y="{BOTTOM - 24}" fill="#8c3535">1/7 and its multiples: '
                 f"{one_seventh:.0f}, off the chart</text>")
    lines.append("</svg>")
    return "\n".join(lines) + "\n"


def main():
    arguments = sys.argv[1:]
    if arguments == ["--inside"]:
        for i in range(FIRST, LAST + 1):
            if inside(i):
                print(i)
        return 0
    if arguments == ["--check"]:
        with open(FIGURE, encoding="utf-8") as committed:
            if committed.read() == svg():
                return 0
        print(f"{FIGURE} is not what {sys.argv[0]} draws: run it to remake the figure", file=sys.stderr)
        return 1
    if arguments:
        print("\n".join(__doc__.strip().splitlines()[-3:]), file=sys.stderr)
        return 2
    with open(FIGURE, "w", encoding="utf-8", newline="\n") as figure:
        figure.write(svg())
    return 0


if __name__ == "__main__":
    sys.exit(main())
