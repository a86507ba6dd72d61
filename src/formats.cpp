#include "formats.h"

#include <array>
#include <cmath>
#include <limits>

namespace {

constexpr std::array kFormats = {
    FormatInfo{Format::Binary16, "binary16", 16, 11, -14, 15, 65519},
    FormatInfo{Format::Bfloat16, "bfloat16", 16, 8, -126, 127, kLargestBound},
    FormatInfo{Format::Binary32, "binary32", 32, 24, -126, 127, kLargestBound},
    FormatInfo{Format::Binary64, "binary64", 64, 53, -1022, 1023, kLargestBound},
};

struct Alias {
    const char *name;
    Format format;
};
constexpr std::array kAliases = {
    Alias{"half", Format::Binary16},   Alias{"float16", Format::Binary16},
    Alias{"float", Format::Binary32},  Alias{"float32", Format::Binary32},
    Alias{"double", Format::Binary64}, Alias{"float64", Format::Binary64},
};

bool same_name(std::string_view typed, std::string_view name)
{
    if (typed.size() != name.size())
        return false;
    for (size_t k = 0; k < typed.size(); ++k) {
        const char c =
            typed[k] >= 'A' && typed[k] <= 'Z' ? static_cast<char>(typed[k] - 'A' + 'a') : typed[k];
        if (c != name[k])
            return false;
    }
    return true;
}

// The largest finite value, (2^p - 1) * 2^(emax - p + 1), and the power of two just past it,
// where the values would go on.
double largest_finite(const FormatInfo &info)
{
    return std::ldexp(static_cast<double>((int64_t{1} << info.precision) - 1),
                      info.max_exponent - info.precision + 1);
}

} // namespace

std::span<const FormatInfo> formats()
{
    return kFormats;
}

const FormatInfo &format_info(Format format)
{
    return kFormats[static_cast<size_t>(format)];
}

bool format_named(std::string_view name, Format &format)
{
    for (const FormatInfo &info : kFormats)
        if (same_name(name, info.name)) {
            format = info.format;
            return true;
        }
    for (const Alias &alias : kAliases)
        if (same_name(name, alias.name)) {
            format = alias.format;
            return true;
        }
    return false;
}

// Only floor, ldexp and frexp, which are exact, and additions of values whose sum is exact: the
// caller's rounding mode plays no part.
double round_to_format(Format format, double x)
{
    const FormatInfo &info = format_info(format);
    if (format == Format::Binary64 || std::isnan(x) || std::isinf(x) || x == 0)
        return x;
    if (x < 0)
        return -round_to_format(format, -x);
    int exponent = 0;
    std::frexp(x, &exponent); // x is in [2^(exponent - 1), 2^exponent)
    if (exponent - 1 > info.max_exponent)
        return std::numeric_limits<double>::infinity();
    // The spacing of the format's values at x is 2^quantum, the subnormals' below the smallest normal.
    const int quantum = std::max(exponent - 1, info.min_exponent) - (info.precision - 1);
    const double scaled = std::ldexp(x, -quantum); // below 2^p, with x's bits below the point
    const double whole = std::floor(scaled);
    const double fraction = scaled - whole;
    const bool odd = std::fmod(whole, 2.0) != 0;
    const double rounded = fraction > 0.5 || (fraction == 0.5 && odd) ? whole + 1 : whole;
    const double result = std::ldexp(rounded, quantum);
    return result > largest_finite(info) ? std::numeric_limits<double>::infinity() : result;
}

double integer_in_format(Format format, int64_t n)
{
    // n is below 2^53, so its double is n itself.
    return round_to_format(format, static_cast<double>(n));
}

uint64_t format_bits(Format format, double value)
{
    const FormatInfo &info = format_info(format);
    const int32_t fraction_bits = info.precision - 1;
    const uint64_t sign = std::signbit(value) ? uint64_t{1} << (info.width - 1) : 0;
    const uint64_t all_ones = (uint64_t{1} << (info.width - 1 - fraction_bits)) - 1;
    const double magnitude = std::fabs(value);
    if (std::isnan(value))
        return sign | all_ones << fraction_bits | uint64_t{1} << (fraction_bits - 1);
    if (std::isinf(value))
        return sign | all_ones << fraction_bits;
    if (magnitude == 0)
        return sign;
    int exponent = 0;
    std::frexp(magnitude, &exponent);
    const int32_t power = exponent - 1;
    if (power < info.min_exponent)
        return sign | static_cast<uint64_t>(std::ldexp(magnitude, fraction_bits - info.min_exponent));
    const uint64_t biased = static_cast<uint64_t>(power - info.min_exponent + 1);
    const uint64_t field =
        static_cast<uint64_t>(std::ldexp(magnitude, fraction_bits - power)) - (uint64_t{1} << fraction_bits);
    return sign | biased << fraction_bits | field;
}

double format_from_bits(Format format, uint64_t bits)
{
    const FormatInfo &info = format_info(format);
    const int32_t fraction_bits = info.precision - 1;
    const uint64_t all_ones = (uint64_t{1} << (info.width - 1 - fraction_bits)) - 1;
    const bool negative = (bits >> (info.width - 1) & 1) != 0;
    const uint64_t biased = bits >> fraction_bits & all_ones;
    const uint64_t field = bits & ((uint64_t{1} << fraction_bits) - 1);
    double magnitude = 0;
    if (biased == all_ones)
        magnitude =
            field != 0 ? std::numeric_limits<double>::quiet_NaN() : std::numeric_limits<double>::infinity();
    else if (biased == 0)
        magnitude = std::ldexp(static_cast<double>(field), info.min_exponent - fraction_bits);
    else
        magnitude = std::ldexp(static_cast<double>(field | uint64_t{1} << fraction_bits),
                               static_cast<int32_t>(biased) - 1 + info.min_exponent - fraction_bits);
    return negative ? -magnitude : magnitude;
}

double format_quotient(Format format, int64_t n, int64_t d)
{
    const double dividend = integer_in_format(format, n), divisor = integer_in_format(format, d);
    if (format == Format::Binary64)
        return dividend / divisor;
    // The 16-bit formats' quotient from binary32's, rounded again: a quotient of two p-bit values
    // rounded first to p' >= 2p + 2 bits, then to p, is the quotient rounded once to p bits
    // (Figueroa, "When is double rounding innocuous?", 1995); binary32 has 24 bits, binary16 11
    // and bfloat16 8. Every quotient of two values at least 1 and at most 2^31 is a normal binary32
    // value. The tests check it over every pair of positive finite binary16 values.
    const float quotient = static_cast<float>(dividend) / static_cast<float>(divisor);
    return round_to_format(format, quotient);
}

NarrowInterval narrow_interval(Format format, double value)
{
    const FormatInfo &info = format_info(format);
    const uint64_t bits = format_bits(format, value);
    // The values beside it, the one past the largest finite value taken as the power of two where
    // the format's values would go on; halfway to each is exact in binary32, one bit below the
    // format's last, at most 12 bits of significand or a binary32 subnormal.
    const double below = bits == 1 ? 0.0 : format_from_bits(format, bits - 1);
    const double above = value == largest_finite(info) ? std::ldexp(1.0, info.max_exponent + 1)
                                                       : format_from_bits(format, bits + 1);
    const auto float_of = [](double x) { return static_cast<float>(x); }; // exact for these
    float lowest = float_of((below + value) / 2), highest = float_of((value + above) / 2);
    // A halfway point is the value's where ties go to its even significand.
    if (round_to_format(format, lowest) != value)
        lowest = std::nextafter(lowest, std::numeric_limits<float>::infinity());
    if (round_to_format(format, highest) != value)
        highest = std::nextafter(highest, 0.0f);
    return NarrowInterval{lowest, highest};
}
