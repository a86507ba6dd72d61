#include "arguments.h"

#include <bit>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <system_error>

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

// std::from_chars for a float or a double, where the C++ library has it (libstdc++); where it
// does not (libc++ for WebAssembly, whose C library has no locale but "C"), strtof and strtod give
// the same correctly rounded value, and say out of range only where it is zero or infinite.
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

std::string quoted(const std::string &text)
{
    return "'" + text + "'";
}

// Why a binary32 value cannot be searched for, or empty when it can.
std::string unsearchable(float value)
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

} // namespace

bool parse_value(const std::string &text, bool bits, float &value, std::string &error)
{
    const std::string what = "invalid value " + quoted(text) + ": ";
    if (bits) {
        std::string digits = text;
        if (digits.starts_with("0x") || digits.starts_with("0X"))
            digits.erase(0, 2);
        uint32_t pattern = 0;
        const char *end = digits.data() + digits.size();
        const auto [stop, failure] = std::from_chars(digits.data(), end, pattern, 16);
        if (digits.empty() || failure != std::errc{} || stop != end || digits.size() > 8) {
            error = what + "--bits takes a binary32 bit pattern, one to eight hexadecimal digits";
            return false;
        }
        value = std::bit_cast<float>(pattern);
        const std::string why = unsearchable(value);
        if (!why.empty()) {
            error = what + "the bit pattern is " + why + "; the value must be positive and finite";
            return false;
        }
        return true;
    }
    if (const size_t slash = text.find('/'); slash != std::string::npos) {
        int64_t numerator = 0, denominator = 0;
        if (parse_integer(text.substr(0, slash), 1, INT32_MAX, numerator) != Integer::Valid) {
            error = what + "the numerator must be a whole number from 1 to 2147483647";
            return false;
        }
        if (parse_integer(text.substr(slash + 1), 1, INT32_MAX, denominator) != Integer::Valid) {
            error = what + "the denominator must be a whole number from 1 to 2147483647";
            return false;
        }
        // As the library divides a fraction: both converted to binary32, then divided, rounded
        // to nearest (the caller's mode is never changed here, and is the default).
        value = static_cast<float>(numerator) / static_cast<float>(denominator);
        return true;
    }
    // A number as a C++ float literal gives it, in any locale: decimal, or hexadecimal after 0x.
    std::string digits = text;
    std::chars_format format = std::chars_format::general;
    if (digits.starts_with("0x") || digits.starts_with("0X")) {
        digits.erase(0, 2);
        format = std::chars_format::hex;
    }
    const char *end = digits.data() + digits.size();
    const auto [stop, failure] = parse_real(digits.data(), end, value, format);
    const bool number = !digits.empty() && digits[0] != '-' && digits[0] != '+' && stop == end;
    if (number && failure == std::errc::result_out_of_range) {
        // from_chars says so both for values too large for binary32 and for those that round to
        // zero; which, the number's magnitude tells, or beyond a double's range its exponent's sign.
        double wide = 0;
        const auto [wide_stop, wide_failure] = parse_real(digits.data(), end, wide, format);
        const bool tiny = wide_failure == std::errc{} ? wide < 1
                                                      : digits.find_first_of("eEpP") != std::string::npos &&
                                                            digits.find('-') != std::string::npos;
        error = what + (tiny ? "rounds to zero in binary32" : "too large for binary32");
        return false;
    }
    if (!number || failure != std::errc{}) {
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

namespace {

// The message for an integer option's value that is not valid.
std::string integer_error(const std::string &what, const std::string &value, Integer parsed, int64_t low,
                          int64_t high)
{
    const std::string range = "from " + std::to_string(low) + " to " + std::to_string(high);
    return "invalid " + what + " " + quoted(value) + ": " +
           (parsed == Integer::OutOfRange ? "out of range: must be " + range
                                          : "must be a whole number " + range);
}

// The option letters that take a value, and the long names of each option.
bool takes_value(const std::string &name)
{
    return name == "-b" || name == "--bound" || name == "-n" || name == "--numerators" || name == "-j" ||
           name == "--jobs" || name == "--kernel";
}

bool is_short_flag(char letter)
{
    return letter == 'c' || letter == 'h';
}

// One option with its value, if it takes one.
bool apply_option(const std::string &name, const std::string &value, Arguments &arguments, std::string &error)
{
    int64_t number = 0;
    if (name == "-b" || name == "--bound") {
        const Integer parsed = parse_integer(value, 1, INT32_MAX, number);
        if (parsed != Integer::Valid) {
            error = integer_error("bound", value, parsed, 1, INT32_MAX);
            return false;
        }
        arguments.bound = static_cast<int32_t>(number);
    } else if (name == "-n" || name == "--numerators") {
        const size_t colon = value.find(':');
        int64_t first = 0, last = 0;
        const Integer parsed_first = colon == std::string::npos
                                         ? Integer::NotANumber
                                         : parse_integer(value.substr(0, colon), INT32_MIN, INT32_MAX, first);
        const Integer parsed_last = colon == std::string::npos
                                        ? Integer::NotANumber
                                        : parse_integer(value.substr(colon + 1), INT32_MIN, INT32_MAX, last);
        if (parsed_first == Integer::NotANumber || parsed_last == Integer::NotANumber) {
            error = "invalid numerators " + quoted(value) + ": must be FIRST:LAST, two whole numbers";
            return false;
        }
        if (parsed_first == Integer::OutOfRange || parsed_last == Integer::OutOfRange) {
            error = "invalid numerators " + quoted(value) +
                    ": out of range: FIRST and LAST must be from -2147483648 to 2147483647";
            return false;
        }
        arguments.first_numerator = first;
        arguments.last_numerator = last;
    } else if (name == "-j" || name == "--jobs") {
        const Integer parsed = parse_integer(value, 1, kMostThreads, number);
        if (parsed != Integer::Valid) {
            error = integer_error("jobs", value, parsed, 1, kMostThreads);
            return false;
        }
        arguments.threads = static_cast<int>(number);
    } else if (name == "--kernel") {
        arguments.kernel = find_search_kernel(value.c_str());
        if (arguments.kernel == nullptr || !arguments.kernel->cpu_supports()) {
            error = "invalid kernel " + quoted(value) + ": this CPU runs";
            for (const SearchKernel &kernel : search_kernels())
                if (kernel.cpu_supports())
                    error += std::string(" ") + kernel.name;
            return false;
        }
    } else if (name == "-c" || name == "--count") {
        arguments.count = true;
    } else if (name == "--lowest-terms") {
        arguments.lowest_terms = true;
    } else if (name == "--describe") {
        arguments.describe = true;
    } else if (name == "--bits") {
        arguments.bits = true;
    } else if (name == "--progress" || name == "--no-progress") {
        arguments.progress = name == "--progress" ? Progress::Shown : Progress::Hidden;
    } else if (name == "-h" || name == "--help") {
        arguments.help = true;
    } else if (name == "--version") {
        arguments.version = true;
    } else {
        error = "unknown option " + quoted(name);
        return false;
    }
    return true;
}

bool is_long_flag(const std::string &name)
{
    return name == "--count" || name == "--lowest-terms" || name == "--describe" || name == "--bits" ||
           name == "--progress" || name == "--no-progress" || name == "--help" || name == "--version";
}

} // namespace

bool parse_arguments(const std::vector<std::string> &words, Arguments &arguments, std::string &error)
{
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
            if (takes_value(name)) {
                if (!value_of(name, attached, attached ? word.substr(equals + 1) : "", value))
                    return false;
            } else if (attached && is_long_flag(name)) {
                error = "option " + quoted(name) + " takes no value";
                return false;
            }
            if (!apply_option(name, value, arguments, error))
                return false;
            continue;
        }
        // Short options, bundled: flags, then at most one that takes a value, which is the rest
        // of the word or the next word.
        for (size_t letter = 1; letter < word.size(); ++letter) {
            const std::string name = std::string("-") + word[letter];
            if (takes_value(name)) {
                const bool attached = letter + 1 < word.size();
                if (!value_of(name, attached, word.substr(letter + 1), value) ||
                    !apply_option(name, value, arguments, error))
                    return false;
                break;
            }
            if (!is_short_flag(word[letter])) {
                error = "unknown option " + quoted(name);
                return false;
            }
            if (!apply_option(name, "", arguments, error))
                return false;
        }
    }
    if (arguments.help || arguments.version)
        return true;
    if (operands.empty()) {
        error = "missing VALUE";
        return false;
    }
    if (operands.size() > 1) {
        error = "unexpected argument " + quoted(operands[1]) + ": only one VALUE is searched for";
        return false;
    }
    if (arguments.kernel != nullptr && arguments.bound > arguments.kernel->max_bound) {
        error = "invalid kernel " + quoted(arguments.kernel->name) + ": it covers bounds up to " +
                std::to_string(arguments.kernel->max_bound);
        return false;
    }
    arguments.value_text = operands[0];
    return parse_value(operands[0], arguments.bits, arguments.value, error);
}
