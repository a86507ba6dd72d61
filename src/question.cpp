#include "question.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <numeric>
#include <string_view>
#include <system_error>

#include "value_description.h"

namespace {

enum class Integer { Valid, NotANumber, OutOfRange };

// A decimal integer, all of text, from low to high; no plus sign, no spaces.
Integer parse_integer(const std::string &text, int64_t low, int64_t high, int64_t &value)
{
    if (text.empty() || text[0] == '+')
        return Integer::NotANumber;
    const char *end = text.data() + text.size();
    const auto [stop, failure] = std::from_chars(text.data(), end, value);
    if (stop != end || (failure != std::errc{} && failure != std::errc::result_out_of_range))
        return Integer::NotANumber;
    if (failure == std::errc::result_out_of_range || value < low || value > high)
        return Integer::OutOfRange;
    return Integer::Valid;
}

// std::from_chars for a float or a double, where the C++ library has it (libstdc++); where it does
// not (libc++ for WebAssembly, whose C library has no locale but "C"), strtof and strtod give the
// same correctly rounded value, and say out of range only where it is zero or infinite.
template <typename Real>
std::from_chars_result parse_real(const char *first, const char *last, Real &value, std::chars_format format)
{
#if defined(__cpp_lib_to_chars)
    return std::from_chars(first, last, value, format);
#else
    const std::string text = (format == std::chars_format::hex ? "0x" : "") + std::string(first, last);
    if (first == last || std::isspace(static_cast<unsigned char>(*first)) || *first == '+' || *first == '-' ||
        (format == std::chars_format::hex && (last - first > 1 && (first[1] == 'x' || first[1] == 'X'))))
        return {first, std::errc::invalid_argument};
    char *end = nullptr;
    const Real parsed = sizeof(Real) == sizeof(float) ? static_cast<Real>(std::strtof(text.c_str(), &end))
                                                      : static_cast<Real>(std::strtod(text.c_str(), &end));
    const size_t used = static_cast<size_t>(end - text.c_str()) - (format == std::chars_format::hex ? 2 : 0);
    if (end == text.c_str() || static_cast<ptrdiff_t>(used) < 0)
        return {first, std::errc::invalid_argument};
    // An infinity that was not written as one overflowed, and a zero with a digit that is not
    // one underflowed, whether or not the C library set ERANGE (musl's does not for hexadecimal).
    const std::string written(first, first + used);
    const size_t exponent = written.find_first_of(format == std::chars_format::hex ? "pP" : "eE");
    const bool nonzero_digit =
        written.substr(0, exponent).find_first_of("123456789abcdefABCDEF") != std::string::npos;
    if ((std::isinf(parsed) && !std::isalpha(static_cast<unsigned char>(*first))) ||
        (parsed == 0 && nonzero_digit))
        return {first + used, std::errc::result_out_of_range};
    value = parsed;
    return {first + used, std::errc{}};
#endif
}

// A positive number's significant digits in its base (decimal digits, or for a hexadecimal number
// its bits), with no leading or trailing zero, and the power of the base its first digit stands
// for: what an exact comparison of two numbers needs, for any number of digits. The exponent is
// added with saturation, far past any that matters.
struct Significant {
    std::string digits;
    int64_t top;
};

Significant significant_digits(const std::string &number, bool hex)
{
    const size_t exponent_at = number.find_first_of(hex ? "pP" : "eE");
    const std::string mantissa = number.substr(0, exponent_at);
    int64_t written_exponent = 0;
    if (exponent_at != std::string::npos) {
        constexpr int64_t kFar = int64_t{1} << 40;
        const std::string text = number.substr(exponent_at + 1);
        const bool negative = text.starts_with("-");
        for (const char c : text.substr(text.starts_with("-") || text.starts_with("+") ? 1 : 0))
            if (std::isdigit(static_cast<unsigned char>(c)) && written_exponent < kFar)
                written_exponent = written_exponent * 10 + (c - '0');
        if (negative)
            written_exponent = -written_exponent;
    }
    std::string digits;
    int64_t before_point = -1;
    for (const char c : mantissa) {
        if (c == '.') {
            before_point = static_cast<int64_t>(digits.size());
        } else if (!hex) {
            digits += c;
        } else {
            const int nibble = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (c | 0x20) - 'a' + 10;
            for (int bit = 3; bit >= 0; --bit)
                digits += static_cast<char>('0' + (nibble >> bit & 1));
        }
    }
    if (before_point < 0)
        before_point = static_cast<int64_t>(digits.size());
    const size_t first = digits.find_first_not_of('0');
    if (first == std::string::npos)
        return {"", 0};
    const size_t last = digits.find_last_not_of('0');
    return {digits.substr(first, last - first + 1), before_point - 1 - static_cast<int64_t>(first) + written_exponent};
}

// Whether a number written in digits (decimal, or hexadecimal without its 0x), which the parser
// found out of range, is at least 1: too large rather than too small.
bool at_least_one(const std::string &number, bool hex)
{
    const Significant significant = significant_digits(number, hex);
    return !significant.digits.empty() && significant.top >= 0;
}

// -1, 0 or 1 as the positive number written in digits is below, at or above the positive binary64
// value, exactly.
int compare_with(const std::string &number, bool hex, double value)
{
    int exponent = 0;
    const uint64_t significand = static_cast<uint64_t>(std::ldexp(std::frexp(value, &exponent), 53));
    const int32_t scale = exponent - 53;
    Significant other;
    if (hex) {
        for (int bit = 52; bit >= 0; --bit)
            other.digits += static_cast<char>('0' + (significand >> bit & 1));
        other.digits.erase(other.digits.find_last_not_of('0') + 1);
        other.top = scale + 52;
    } else {
        other = significant_digits(exact_decimal(significand, scale), false);
    }
    const Significant own = significant_digits(number, hex);
    if (own.top != other.top)
        return own.top < other.top ? -1 : 1;
    return own.digits < other.digits ? -1 : own.digits == other.digits ? 0 : 1;
}

// The number's value in a 16-bit format, from its binary64 value, nearest. Rounding that again
// rounds the number itself, except where nearest lies halfway between two of the format's values
// (or between the largest and where the next would be, or between 0 and the smallest) and the
// number does not, as it lies within binary64's half spacing of it: there the number's own digits
// decide the side, and only an exact tie goes to the even one.
double round_once(Format format, double nearest, const std::string &number, bool hex)
{
    const FormatInfo &info = format_info(format);
    const double rounded = round_to_format(format, nearest);
    if (rounded == nearest)
        return rounded;
    const double past_largest = std::ldexp(1.0, info.max_exponent + 1);
    const auto above = [&](double v) {
        const double next = format_from_bits(format, format_bits(format, v) + 1);
        return std::isinf(next) ? past_largest : next;
    };
    const auto below = [&](double v) { return v == 0 ? 0.0 : format_from_bits(format, format_bits(format, v) - 1); };
    const double at = std::isinf(rounded) ? past_largest : rounded;
    const double lower = at < nearest ? at : below(at), upper = at < nearest ? above(at) : at;
    if (nearest != lower + (upper - lower) / 2)
        return rounded;
    const int side = compare_with(number, hex, nearest);
    if (side == 0)
        return rounded;
    const double chosen = side < 0 ? lower : upper;
    return chosen == past_largest ? std::numeric_limits<double>::infinity() : chosen;
}

// Why a value cannot be searched for, or empty when it can.
std::string unsearchable(double value)
{
    if (std::isnan(value))
        return "not a number";
    if (std::isinf(value))
        return "infinite";
    if (value == 0)
        return "zero";
    if (value < 0)
        return "negative";
    return "";
}

// An integer option's value, from low to high, or the message that says why it is not valid.
bool integer_option(const char *what, const std::string &value, int64_t low, int64_t high, int64_t &number,
                    std::string &error)
{
    const Integer parsed = parse_integer(value, low, high, number);
    if (parsed == Integer::Valid)
        return true;
    const std::string range = "from " + std::to_string(low) + " to " + std::to_string(high);
    error = std::string("invalid ") + what + " " + quoted(value) + ": " +
            (parsed == Integer::OutOfRange ? "out of range: must be " + range : "must be a whole number " + range);
    return false;
}

bool apply_bound(Question &question, const std::string &value, std::string &error)
{
    int64_t number = 0;
    if (!integer_option("bound", value, 1, kLargestBound, number, error))
        return false;
    question.bound = number;
    question.bound_given = true;
    return true;
}

bool apply_numerators(Question &question, const std::string &value, std::string &error)
{
    const size_t colon = value.find(':');
    int64_t first = 0, last = 0;
    const Integer parsed_first = colon == std::string::npos
                                     ? Integer::NotANumber
                                     : parse_integer(value.substr(0, colon), INT64_MIN, INT64_MAX, first);
    const Integer parsed_last = colon == std::string::npos
                                    ? Integer::NotANumber
                                    : parse_integer(value.substr(colon + 1), INT64_MIN, INT64_MAX, last);
    if (parsed_first == Integer::NotANumber || parsed_last == Integer::NotANumber) {
        error = "invalid numerators " + quoted(value) + ": must be FIRST:LAST, two whole numbers";
        return false;
    }
    if (parsed_first == Integer::OutOfRange || parsed_last == Integer::OutOfRange) {
        error = "invalid numerators " + quoted(value) +
                ": out of range: FIRST and LAST must be from -9223372036854775808 to 9223372036854775807";
        return false;
    }
    question.first_numerator = first;
    question.last_numerator = last;
    return true;
}

bool apply_jobs(Question &question, const std::string &value, std::string &error)
{
    int64_t number = 0;
    if (!integer_option("jobs", value, 1, kMostThreads, number, error))
        return false;
    question.threads = static_cast<int>(number);
    return true;
}

// The kernel is found once the format is known, as each format has its own.
bool apply_kernel(Question &question, const std::string &value, std::string &)
{
    question.kernel_name = value;
    question.exhaustive = true;
    return true;
}

bool find_kernel(Question &question, std::string &error)
{
    question.kernel = find_search_kernel(question.kernel_name.c_str(), question.format);
    if (question.kernel == nullptr || !question.kernel->cpu_supports()) {
        error = "invalid kernel " + ::quoted(question.kernel_name) + ": this CPU runs";
        for (const SearchKernel &kernel : search_kernels(question.format))
            if (kernel.cpu_supports())
                error += std::string(" ") + kernel.name;
        if (question.format != Format::Binary32)
            error += std::string(" in ") + format_info(question.format).name;
        return false;
    }
    if (question.bound > question.kernel->max_bound) {
        error = "invalid kernel " + quoted(question.kernel->name) + ": it covers bounds up to " +
                std::to_string(question.kernel->max_bound);
        return false;
    }
    return true;
}

bool apply_format(Question &question, const std::string &value, std::string &error)
{
    if (format_named(value, question.format))
        return true;
    error = "invalid format " + quoted(value) +
            ": must be binary16 (half), bfloat16, binary32 (float) or binary64 (double)";
    return false;
}

std::string written_format(const Question &question, const std::string &)
{
    return question.format == Format::Binary32 ? std::string()
                                               : std::string(" --format ") + format_info(question.format).name;
}

template <auto member, auto set_to>
bool apply_flag(Question &question, const std::string &, std::string &)
{
    question.*member = set_to;
    return true;
}

template <auto member, const char *spelled>
std::string written_flag(const Question &question, const std::string &)
{
    return question.*member ? std::string(" --") + spelled : std::string();
}

std::string written_bound(const Question &question, const std::string &)
{
    return " --bound " + std::to_string(question.bound);
}

std::string written_numerators(const Question &, const std::string &range)
{
    return " --numerators " + range;
}

bool apply_output(Question &question, const std::string &value, std::string &error)
{
    if (value.empty()) {
        error = "invalid output '': must name a file";
        return false;
    }
    question.output = value;
    return true;
}

constexpr char kCount[] = "count", kLowestTerms[] = "lowest-terms", kBits[] = "bits", kExhaustive[] = "exhaustive",
               kRecord[] = "record";

constexpr std::array kOptions = {
    Option{'f', "format", "F", true, apply_format, written_format,
           "search in F: binary32 (the default; also float, float32),\n"
           "binary64 (double, float64), binary16 (half, float16) or bfloat16",
           Subject::Format},
    Option{'b', "bound", "N", true, apply_bound, written_bound,
           "numerators and denominators up to N, from 1 to 9007199254740991\n"
           "(2^53 - 1), in binary16 to 65519, past which its integers are\n"
           "infinite; with --exhaustive to 2147483647 (default 100000, in\n"
           "binary16 65519)",
           Subject::Bound},
    Option{'n', "numerators", "FIRST:LAST", true, apply_numerators, written_numerators,
           "only these numerators, each against every denominator: the same\n"
           "lines the whole search prints for them",
           Subject::Numerators},
    Option{'j', "jobs", "N", false, apply_jobs, nullptr,
           "threads, from 1 to 4096 (default: one for each CPU this process\n"
           "may use)",
           Subject::Jobs},
    Option{'c', kCount, nullptr, true, apply_flag<&Question::count, true>, written_flag<&Question::count, kCount>,
           "print only the number of matches", Subject::Options},
    Option{0, kLowestTerms, nullptr, true, apply_flag<&Question::lowest_terms, true>,
           written_flag<&Question::lowest_terms, kLowestTerms>, "only the fractions in lowest terms, gcd(i, j) = 1",
           Subject::Options},
    Option{0, kBits, nullptr, true, apply_flag<&Question::bits, true>, written_flag<&Question::bits, kBits>,
           "VALUE is a bit pattern of F in hexadecimal, every digit of F's\n"
           "width (0x3E124985 in binary32, 0x3C00 in binary16)",
           Subject::Value},
    Option{0, kRecord, nullptr, true, apply_flag<&Question::record, true>, written_flag<&Question::record, kRecord>,
           "end a complete search with its record, one line that begins with\n"
           "'#' (grep -v '^#' leaves it out): the question, the number of\n"
           "lines, their checksum and the version, which --join checks",
           Subject::Options},
    Option{0, "join", nullptr, false, apply_flag<&Question::join, true>, nullptr,
           "check the pieces named after VALUE, each ended by its record,\n"
           "against the question, and join them into the file -o names",
           Subject::Options},
    Option{'o', "output", "FILE", false, apply_output, nullptr,
           "with --join, the answer's file, written only once every piece\n"
           "is checked, and only where all hold",
           Subject::Options},
    Option{0, "describe", nullptr, false, apply_flag<&Question::describe, true>, nullptr,
           "print what VALUE is and exit: its bits, its exact value, the reals\n"
           "that round to it and the simplest fraction among them",
           Subject::Options},
    Option{0, "progress", nullptr, false, apply_flag<&Question::progress, Progress::Shown>, nullptr,
           "show a progress line on standard error", Subject::Options},
    Option{0, "no-progress", nullptr, false, apply_flag<&Question::progress, Progress::Hidden>, nullptr,
           "never show it (by default it is shown on a terminal, for a search\n"
           "that takes more than a second)",
           Subject::Options},
    // Not a change in the lines, but the search that was asked for, which a resumed one repeats.
    Option{0, kExhaustive, nullptr, true, apply_flag<&Question::exhaustive, true>,
           written_flag<&Question::exhaustive, kExhaustive>,
           "test every pair with the kernels, as quotient-search does, rather\n"
           "than find each numerator's denominators as the ends of one\n"
           "interval: the same lines, at the cost of bound^2 divisions",
           Subject::Options},
    Option{0, "kernel", "NAME", false, apply_kernel, nullptr, "run this kernel (implies --exhaustive)",
           Subject::Kernel},
    Option{'h', "help", nullptr, false, apply_flag<&Question::help, true>, nullptr, "print this help and exit",
           Subject::Options},
    Option{0, "version", nullptr, false, apply_flag<&Question::version, true>, nullptr,
           "print the version and the kernel --exhaustive runs on this CPU\nfor F and the bound, and exit",
           Subject::Options},
};

// The option a long name stands for, as getopt_long finds it: its whole name, or the start of
// one name only. Null where none has it, or where several begin with it, which error then lists.
const Option *option_named(const std::string &name, std::string &error)
{
    const Option *found = nullptr;
    int starting = 0;
    std::string candidates;
    for (const Option &option : kOptions) {
        if (name == option.name)
            return &option;
        if (!name.empty() && std::string_view(option.name).starts_with(name)) {
            found = &option;
            ++starting;
            candidates += " " + quoted(std::string("--") + option.name);
        }
    }
    if (starting == 1)
        return found;
    error = starting == 0 ? "unknown option " + quoted("--" + name)
                          : "option " + quoted("--" + name) + " is ambiguous; possibilities:" + candidates;
    return nullptr;
}

const Option *option_lettered(char letter)
{
    for (const Option &option : kOptions)
        if (option.letter != 0 && option.letter == letter)
            return &option;
    return nullptr;
}

// The length of the UTF-8 sequence that begins text[at], or 0 where none does. C1 control
// characters (U+0080 to U+009F) count as none: a terminal may take them as commands.
size_t utf8_length(const std::string &text, size_t at)
{
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(at);
    size_t length = 0;
    uint32_t code = 0;
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2, code = lead & 0x1Fu;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3, code = lead & 0x0Fu;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4, code = lead & 0x07u;
    else
        return 0;
    if (at + length > text.size())
        return 0;
    for (size_t k = 1; k < length; ++k) {
        if ((byte(at + k) & 0xC0) != 0x80)
            return 0;
        code = code << 6 | (byte(at + k) & 0x3Fu);
    }
    const uint32_t least[] = {0, 0, 0xA0, 0x800, 0x10000};
    if (code < least[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

// text with every byte that is not printable ASCII nor part of a UTF-8 character written as a C
// escape, and backslashes doubled where escapes are read back (quoted) or left where they are not
// (the shell's single quotes).
std::string escaped(const std::string &text, bool double_backslashes, bool &any)
{
    std::string out;
    any = false;
    for (size_t at = 0; at < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[at]);
        if (c >= 0x20 && c < 0x7F) {
            if (c == '\\' && double_backslashes)
                out += '\\';
            out += static_cast<char>(c);
            ++at;
            continue;
        }
        if (const size_t length = utf8_length(text, at); length > 0) {
            out.append(text, at, length);
            at += length;
            continue;
        }
        any = true;
        const char *named = c == '\n'   ? "\\n"
                            : c == '\t' ? "\\t"
                            : c == '\r' ? "\\r"
                            : c == '\a' ? "\\a"
                            : c == '\b' ? "\\b"
                            : c == '\f' ? "\\f"
                            : c == '\v' ? "\\v"
                                        : nullptr;
        if (named != nullptr) {
            out += named;
        } else {
            const char octal[] = {'\\', static_cast<char>('0' + (c >> 6)), static_cast<char>('0' + (c >> 3 & 7)),
                                  static_cast<char>('0' + (c & 7)), 0};
            out += octal;
        }
        ++at;
    }
    return out;
}

} // namespace

std::span<const Option> options()
{
    return kOptions;
}

std::string quoted(const std::string &text)
{
    bool any = false;
    std::string out(1, '\'');
    out += escaped(text, true, any);
    out += '\'';
    return out;
}

std::string shell_word(const std::string &word)
{
#if defined(_WIN32)
    // cmd and PowerShell both take a word in double quotes; Windows' paths have backslashes, which
    // neither reads as anything but themselves, and no VALUE or path holds a double quote.
    const bool plain = !word.empty() && word.find_first_of(" \t&|<>^%()\"'`;,=") == std::string::npos;
    return plain ? word : "\"" + word + "\"";
#else
    const bool plain = !word.empty() && word[0] != '-' && word.find('=') == std::string::npos &&
                       word.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                              "0123456789_@%+:,./-") == std::string::npos;
    if (plain)
        return word;
    bool control = false;
    escaped(word, false, control);
    if (!control) {
        std::string out = "'";
        for (const char c : word)
            out += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return out + "'";
    }
    // Command substitution drops the newlines a word ends with, and no form on one line that dash
    // reads keeps them: such a word is written as $'...', which bash and zsh read, its C escapes'
    // backslash and quote escaped too.
    const std::string escapes = escaped(word, true, control);
    if (word.back() == '\n') {
        std::string out = "$'";
        for (const char c : escapes)
            out += c == '\'' ? std::string("\\'") : std::string(1, c);
        return out + "'";
    }
    // Else "$(printf '...')", which every POSIX shell reads, dash included, which has no $'...':
    // the format has the same escapes, a percent sign doubled, and a first dash, which printf
    // would take for an option, as an escape too.
    std::string out = "\"$(printf '";
    for (size_t at = 0; at < escapes.size(); ++at) {
        const char c = escapes[at];
        out += at == 0 && c == '-' ? std::string("\\055")
               : c == '\''         ? std::string("'\\''")
               : c == '%'          ? std::string("%%")
                                   : std::string(1, c);
    }
    return out + "')\"";
#endif
}

bool parse_value(const std::string &text, bool bits, Format format, double &value, std::string &error)
{
    const FormatInfo &info = format_info(format);
    const std::string what = "invalid value " + quoted(text) + ": ";
    if (bits) {
        std::string digits = text;
        if (digits.starts_with("0x") || digits.starts_with("0X"))
            digits.erase(0, 2);
        // Every digit of the width: a shorter pattern read as a number would take another format's
        // pattern for a tiny value of this one (0x3FF00000, 1.875 in binary32, for a subnormal
        // binary64 value).
        const auto named = [](size_t count) { return count == 4 ? "four" : count == 8 ? "eight" : "sixteen"; };
        const size_t width_digits = static_cast<size_t>(info.width / 4);
        uint64_t pattern = 0;
        const char *end = digits.data() + digits.size();
        const auto [stop, failure] = std::from_chars(digits.data(), end, pattern, 16);
        if (digits.empty() || failure != std::errc{} || stop != end || digits.size() != width_digits) {
            error = what + "--bits takes a " + info.name + " bit pattern, " + named(width_digits) +
                    " hexadecimal digits";
            std::string widths;
            for (const FormatInfo &other : formats())
                if (stop == end && static_cast<size_t>(other.width / 4) == digits.size())
                    widths += std::string(widths.empty() ? "" : " and ") + other.name + "'s";
            if (!widths.empty())
                error += std::string("; ") + named(digits.size()) + " are " + widths + " width";
            return false;
        }
        value = format_from_bits(format, pattern);
        const std::string why = unsearchable(value);
        if (!why.empty()) {
            error = what + "the bit pattern is " + why + "; the value must be positive and finite";
            return false;
        }
        return true;
    }
    if (const size_t slash = text.find('/'); slash != std::string::npos) {
        const std::string range = "a whole number from 1 to " + std::to_string(info.largest_bound) +
                                  (info.largest_bound < kLargestBound ? std::string(" in ") + info.name : "");
        int64_t numerator = 0, denominator = 0;
        if (parse_integer(text.substr(0, slash), 1, info.largest_bound, numerator) != Integer::Valid) {
            error = what + "the numerator must be " + range;
            return false;
        }
        if (parse_integer(text.substr(slash + 1), 1, info.largest_bound, denominator) != Integer::Valid) {
            error = what + "the denominator must be " + range;
            return false;
        }
        // As the search divides a pair: both converted to the format, then divided, rounded to
        // nearest (the caller's mode is never changed here, and is the default).
        value = format_quotient(format, numerator, denominator);
        return true;
    }
    // A number as a C++ literal gives it, in any locale: decimal, or hexadecimal after 0x.
    std::string digits = text;
    std::chars_format written = std::chars_format::general;
    if (digits.starts_with("0x") || digits.starts_with("0X")) {
        digits.erase(0, 2);
        written = std::chars_format::hex;
    }
    const bool hex = written == std::chars_format::hex;
    const char *end = digits.data() + digits.size();
    std::from_chars_result parsed{};
    if (format == Format::Binary32) {
        float single = 0;
        parsed = parse_real(digits.data(), end, single, written);
        value = single;
    } else {
        parsed = parse_real(digits.data(), end, value, written);
    }
    const bool number = !digits.empty() && digits[0] != '-' && digits[0] != '+' && parsed.ptr == end;
    bool out_of_range = parsed.ec == std::errc::result_out_of_range;
    if (number && parsed.ec == std::errc{} && value > 0 && !std::isinf(value) && format != Format::Binary32 &&
        format != Format::Binary64) {
        value = round_once(format, value, digits, hex);
        out_of_range = value == 0 || std::isinf(value);
    }
    if (number && out_of_range) {
        error = what + (at_least_one(digits, hex) ? "too large for " : "rounds to zero in ") + info.name;
        return false;
    }
    if (!number || parsed.ec != std::errc{}) {
        error = text.starts_with("-") ? what + "the value must be positive"
                                      : what + "expected P/Q, a decimal or a hexadecimal number";
        return false;
    }
    const std::string why = unsearchable(value);
    if (!why.empty()) {
        error = what + "it is " + why + "; the value must be positive and finite";
        return false;
    }
    return true;
}

bool parse_question(const std::vector<std::string> &words, Question &question, std::string &error,
                    Subject *subject)
{
    Subject about = Subject::Options;
    const auto fail = [&](Subject what) {
        if (subject != nullptr)
            *subject = what;
        return false;
    };
    std::vector<std::string> operands;
    bool options_end = false;
    for (size_t k = 0; k < words.size(); ++k) {
        const std::string &word = words[k];
        // A word that begins with a dash and a digit or a point is a (negative) value, not an option.
        const bool looks_like_number = word.size() > 1 && word[0] == '-' &&
                                       (std::isdigit(static_cast<unsigned char>(word[1])) || word[1] == '.');
        if (options_end || word.empty() || word[0] != '-' || word == "-" || looks_like_number) {
            operands.push_back(word);
            continue;
        }
        if (word == "--") {
            options_end = true;
            continue;
        }
        // The value of an option that takes one: attached, or the next word.
        const auto value_of = [&](const std::string &name, bool attached, const std::string &rest,
                                  std::string &value) {
            if (attached) {
                value = rest;
                return true;
            }
            if (k + 1 >= words.size()) {
                error = "option " + quoted(name) + " needs a value";
                return false;
            }
            value = words[++k];
            return true;
        };
        std::string value;
        if (word.starts_with("--")) {
            const size_t equals = word.find('=');
            const std::string name = word.substr(0, equals);
            const bool attached = equals != std::string::npos;
            const Option *option = option_named(name.substr(2), error);
            if (option == nullptr)
                return fail(about);
            if (option->value_name != nullptr) {
                if (!value_of(std::string("--") + option->name, attached, attached ? word.substr(equals + 1) : "",
                              value))
                    return fail(option->subject);
            } else if (attached) {
                error = "option " + quoted(std::string("--") + option->name) + " takes no value";
                return fail(about);
            }
            if (!option->apply(question, value, error))
                return fail(option->subject);
            continue;
        }
        // Short options, bundled: flags, then at most one that takes a value, which is the rest
        // of the word or the next word.
        for (size_t letter = 1; letter < word.size(); ++letter) {
            const std::string name = std::string("-") + word[letter];
            const Option *option = option_lettered(word[letter]);
            if (option == nullptr) {
                error = "unknown option " + quoted(name);
                return fail(about);
            }
            if (option->value_name != nullptr) {
                const bool attached = letter + 1 < word.size();
                if (!value_of(name, attached, word.substr(letter + 1), value) ||
                    !option->apply(question, value, error))
                    return fail(option->subject);
                break;
            }
            option->apply(question, "", error);
        }
    }
    // The bound and the kernel depend on the format, which may come after them; so does the
    // kernel --version names.
    const FormatInfo &format = format_info(question.format);
    if (!question.bound_given)
        question.bound = std::min(kDefaultBound, format.largest_bound);
    if (question.help || question.version)
        return true;
    if (operands.empty()) {
        error = "missing VALUE";
        return fail(Subject::Value);
    }
    if (operands.size() > 1 && !question.join) {
        error = "unexpected argument " + ::quoted(operands[1]) + ": only one VALUE is searched for";
        return fail(Subject::Value);
    }
    if (question.join && operands.size() < 2) {
        error = "option '--join' needs the pieces to join, named after VALUE";
        return fail(Subject::Options);
    }
    if (question.join && question.output.empty()) {
        error = "option '--join' needs --output FILE, where the answer is written once every piece is checked";
        return fail(Subject::Options);
    }
    if (!question.join && !question.output.empty()) {
        error = "option '--output' goes with --join: a search writes to standard output";
        return fail(Subject::Options);
    }
    question.pieces.assign(operands.begin() + 1, operands.end());
    if (question.bound > format.largest_bound) {
        error = "invalid bound " + quoted(std::to_string(question.bound)) + ": out of range for " + format.name +
                ": must be from 1 to " + std::to_string(format.largest_bound) + ", as " +
                std::to_string(int64_t{format.largest_bound} + 1) + " and above round to infinity";
        return fail(Subject::Bound);
    }
    if (question.exhaustive && question.bound > kExhaustiveMaxBound) {
        error = "invalid bound " + quoted(std::to_string(question.bound)) + ": out of range for " +
                (question.kernel_name.empty() ? std::string("--exhaustive") : "--kernel") +
                ": must be from 1 to 2147483647, as the kernels count in 32 bits";
        return fail(Subject::Bound);
    }
    if (!question.kernel_name.empty() && !find_kernel(question, error))
        return fail(Subject::Kernel);
    question.value_text = operands[0];
    if (!parse_value(operands[0], question.bits, question.format, question.value, error))
        return fail(Subject::Value);
    return true;
}

std::string usage_text()
{
    std::string text = "Usage: float-fractions [OPTION]... VALUE\n"
                       "  or:  float-fractions --join -o FILE [OPTION]... VALUE PIECE...\n"
                       "Print every fraction i/j, 1 <= i, j <= BOUND, whose quotient in the format F, binary32\n"
                       "unless --format names another (i and j converted to F, divided, the quotient rounded to F,\n"
                       "each to nearest with ties to even), equals VALUE's value in F, one \"i j\" line each, in\n"
                       "ascending order of i, then of j.\n"
                       "\n"
                       "VALUE is P/Q (whole numbers from 1 to 9007199254740991, in binary16 to 65519: F's quotient\n"
                       "of P by Q), or a decimal or hexadecimal number (0.1, 3, 1e-3, 0x1.24930ap-3), rounded to\n"
                       "the nearest value of F. It must be positive and finite.\n"
                       "\n";
    constexpr size_t kHelpColumn = 27;
    for (const Option &option : kOptions) {
        std::string names = option.letter != 0 ? std::string("  -") + option.letter + ", " : std::string("      ");
        names += std::string("--") + option.name;
        if (option.value_name != nullptr)
            names += std::string(" ") + option.value_name;
        // A name too long for its column has its help on the lines below.
        text += names.size() < kHelpColumn - 1 ? names + std::string(kHelpColumn - names.size(), ' ')
                                               : names + "\n" + std::string(kHelpColumn, ' ');
        for (const char c : std::string(option.help))
            text += c == '\n' ? "\n" + std::string(kHelpColumn, ' ') : std::string(1, c);
        text += '\n';
    }
    text += "\n"
            "A search split by --numerators, each piece with --record, is put together by --join, with\n"
            "the same options and VALUE: each piece's lines must be those its record counts and checks,\n"
            "of the same question and version, and the pieces' numerators must meet, with no gap and no\n"
            "overlap, covering those asked; then FILE is written (beside it, then renamed), the lines\n"
            "without their records, or with -c the counts added. Otherwise it names every bad piece and\n"
            "missing range, writes no FILE, prints on standard output the commands that search again\n"
            "what no good piece holds, and exits with status 1.\n"
            "\n"
            "Short options may be bundled (-cb 100), and a long one shortened to any start of its name\n"
            "that no other has (--bou 100). Exit status: 0 when the search is complete and every line was\n"
            "written, 1 when a write failed or memory ran out, 2 for a usage error, 130 when interrupted\n"
            "(143 by SIGTERM, 129 by SIGHUP), after printing the command that resumes the search.\n";
    return text;
}

Numerators searched_numerators(const Question &question)
{
    return {std::max<int64_t>(question.first_numerator, 1), std::min(question.last_numerator, question.bound)};
}

ResumeCommand resume_command(const std::string &program, const Question &question)
{
    // Written around a mark where the range goes, which no quoted word holds.
    const std::string mark = "\x01";
    std::string command = shell_word(program);
    for (const Option &option : kOptions)
        if (option.changes_lines)
            command += option.written(question, mark);
    command += ' ';
    command += shell_word(question.value_text);
    const size_t at = command.find(mark);
    return {command.substr(0, at), command.substr(at + mark.size())};
}

std::string ResumeCommand::with(int64_t first, int64_t last) const
{
    return before_range + std::to_string(first) + ":" + std::to_string(last) + after_range;
}

int64_t Chunks::first(int64_t index) const
{
    // smallest, 2 * smallest, 4 * smallest ... up to largest, then largest each.
    int64_t start = first_numerator;
    int64_t size = smallest;
    for (; index > 0 && size < largest; --index, size *= 2)
        start += size;
    if (index > 0)
        start += std::min(index, (last_numerator - start + largest) / largest) * largest;
    return std::min(start, last_numerator + 1);
}

const SearchKernel &exhaustive_kernel(const Question &question)
{
    return question.kernel != nullptr ? *question.kernel
                                      : select_search_kernel(static_cast<int32_t>(question.bound), question.format);
}

double numerator_cost(const Question &question)
{
    if (question.exhaustive)
        return static_cast<double>(question.bound);
    if (question.count && counts_in_closed_form(question.format, question.bound, question.lowest_terms))
        return 0;
    // Two gallops of a few divisions each, and the lines.
    return 64;
}

Chunks chunk_numerators(const Question &question, Numerators numerators, int workers)
{
    const int64_t count = std::max<int64_t>(numerators.size(), 1);
    const int64_t threads = std::max(workers, 1);
    const int64_t eight_a_thread = (count + threads * 8 - 1) / (threads * 8);
    const int64_t one_a_thread = (count + threads - 1) / threads;
    constexpr int64_t kVector = 32;
    const bool screens =
        question.exhaustive && exhaustive_kernel(question).screens && question.bound <= exhaustive_kernel(question).max_bound;
    const int64_t unit = screens ? kVector : 1;
    const int64_t least = screens ? std::min<int64_t>(1024, (one_a_thread + kVector - 1) / kVector * kVector) : 1;
    // A chunk by rows keeps its rows' intervals until it is written, 32 bytes each: 2048 of them
    // keep the chunks waiting to be written within a few MiB. A count keeps none, and its chunks
    // are as long as a hand-over between threads is worth.
    const int64_t most = question.exhaustive ? 4096 : question.count ? int64_t{1} << 20 : 2048;
    const int64_t largest = std::clamp<int64_t>((eight_a_thread + unit - 1) / unit * unit, least, most);
    // The first chunk: about 2^33 pairs for the screens, a quarter of a second on one core, native
    // or in a page; 2^30 for the scalar loops and the rows, a second on one core, or a single row.
    const double first_pairs = screens ? 0x1p33 : 0x1p30;
    const double cost = std::max(numerator_cost(question), 1.0);
    const int64_t quick =
        std::max<int64_t>(static_cast<int64_t>(std::min(first_pairs / cost, 0x1p40)) / unit * unit, unit);
    return {numerators.first, numerators.last, std::min(quick, largest), largest};
}

bool prints(const Question &question, int64_t numerator, int64_t denominator)
{
    return !question.lowest_terms || std::gcd(numerator, denominator) == 1;
}

void append_line(std::string &lines, int64_t numerator, int64_t denominator)
{
    char digits[24];
    lines.append(digits, std::to_chars(digits, digits + sizeof digits, numerator).ptr);
    lines += ' ';
    lines.append(digits, std::to_chars(digits, digits + sizeof digits, denominator).ptr);
    lines += '\n';
}

namespace {

// The decimal digits of every integer from 1 to n: n, plus n - 9 for a second digit, and so on.
int64_t digits_up_to(int64_t n)
{
    int64_t total = 0;
    for (int64_t power = 1; power <= n; power *= 10) {
        total += n - power + 1;
        if (power > n / 10)
            break;
    }
    return total;
}

} // namespace

int64_t row_line_bytes(int64_t numerator, const Denominators &denominators)
{
    if (denominators.empty())
        return 0;
    const int64_t numerator_and_separators = digits_up_to(numerator) - digits_up_to(numerator - 1) + 2;
    return denominators.size() * numerator_and_separators + digits_up_to(denominators.last) -
           digits_up_to(denominators.first - 1);
}
