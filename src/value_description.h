// What a value of a format is, in exact decimal and integer arithmetic only: its bits, its exact
// value, the interval of reals that round to it, and the simplest fraction in that interval. No
// floating-point printing is involved, so the text is the same on every platform.
#pragma once

#include <cstdint>
#include <string>

#include "formats.h"

// The largest term the simplest fraction may have, 2^p: up to it every integer converts to the
// format exactly, so a fraction P/Q with both terms up to it has the format's quotient of the real
// P/Q.
inline int64_t simplest_fraction_max_term(Format format)
{
    return format_info(format).exact_integers();
}

struct Fraction {
    int64_t numerator = 0, denominator = 0;
};

// The positive dyadic rational significand * 2^exponent in plain decimal notation, every digit and
// no trailing zero: "0.100000001490116119384765625", "340282346638528859811704183484516925440".
std::string exact_decimal(uint64_t significand, int32_t exponent);

// A value's bits at the format's width, as 0x3DCCCCCD for binary32 or 0x3C00 for binary16, and its
// exact value in plain decimal notation. value must be the format's, positive and finite.
std::string bits_text(Format format, double value);
std::string exact_value_text(Format format, double value);

// The reals that round to value in the format (ties to even) lie between lower and upper, both
// included when closed: lower = lower_significand * 2^exponent, upper likewise. value must be the
// format's, positive and finite; it may be subnormal.
struct RoundingInterval {
    uint64_t lower_significand, upper_significand;
    int32_t exponent;
    bool closed;
};
RoundingInterval rounding_interval(Format format, double value);

// The fraction with the least denominator, and so the least numerator, whose real value lies in the
// interval that rounds to value in the format, found in exact integer arithmetic (the continued
// fractions of the interval's ends); false where no fraction with both terms at most
// simplest_fraction_max_term(format) lies in it. For binary32, for every bound from max(P, Q) up to
// 2^24, P Q is the first line of the search.
bool simplest_fraction(Format format, double value, Fraction &fraction);

// The fraction of least denominator, and so of least numerator, between lower and upper, both
// included when closed, for 0 <= lower < upper, whose terms are below 2^62: the answer is the
// mediant of the ends or one of its ancestors in the Stern-Brocot tree, so its terms are below
// 2^63. simplest_fraction applies the same walk to the interval that rounds to a value.
Fraction simplest_fraction_between(Fraction lower, Fraction upper, bool closed);

// The description float-fractions --describe prints, four lines, each ending in '\n':
//   bits: 0x3DCCCCCD
//   exact value: 0.100000001490116119384765625
//   rounded from: (0.0999999977648258209228515625, 0.1000000052154064178466796875)
//   simplest fraction: 1/10
// The bits are written at the format's width. The interval is written [lo, hi] when its ends round
// to the value, (lo, hi) when they do not. Where no fraction has both terms up to 2^p, the last
// line says "none with both terms up to 16777216" (2^24 for binary32). value must be the format's,
// positive and finite.
std::string describe_value(Format format, double value);
