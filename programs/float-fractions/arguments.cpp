#include "arguments.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace {

constexpr int kMostThreads = 4096;

// A decimal integer, all of text, from low to high; no sign, no spaces.
bool parse_integer(const std::string &text, int64_t low, int64_t high, int64_t &value)
{
    if (text.empty() || text[0] == '+')
        return false;
    const char *end = text.data() + text.size();
    const auto [stop, failure] = std::from_chars(text.data(), end, value);
    return failure == std::errc{} && stop == end && value >= low && value <= high;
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
        if (!parse_integer(text.substr(0, slash), 1, INT32_MAX, numerator)) {
            error = what + "the numerator must be a whole number from 1 to 2147483647";
            return false;
        }
        if (!parse_integer(text.substr(slash + 1), 1, INT32_MAX, denominator)) {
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
    const auto [stop, failure] = std::from_chars(digits.data(), end, value, format);
    const bool number = !digits.empty() && digits[0] != '-' && digits[0] != '+' && stop == end;
    if (number && failure == std::errc::result_out_of_range) {
        // from_chars says so both for values too large for binary32 and for those that round to
        // zero; which, the number's magnitude tells, or beyond a double's range its exponent's sign.
        double wide = 0;
        const auto [wide_stop, wide_failure] = std::from_chars(digits.data(), end, wide, format);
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

bool parse_arguments(const std::vector<std::string> &words, Arguments &arguments, std::string &error)
{
    std::vector<std::string> operands;
    bool bits = false;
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
        // The option's name, and its value where it is given in the same word (--bound=5, -b5).
        std::string name = word, attached;
        bool has_attached = false;
        if (word.starts_with("--")) {
            if (const size_t equals = word.find('='); equals != std::string::npos) {
                name = word.substr(0, equals);
                attached = word.substr(equals + 1);
                has_attached = true;
            }
        } else if (word.size() > 2) {
            name = word.substr(0, 2);
            attached = word.substr(2);
            has_attached = true;
        }
        const auto takes_value = [&](std::string &value) {
            if (has_attached) {
                value = attached;
                return true;
            }
            if (k + 1 >= words.size()) {
                error = "option " + quoted(name) + " needs a value";
                return false;
            }
            value = words[++k];
            return true;
        };
        const auto no_value = [&] {
            if (!has_attached)
                return true;
            error = "option " + quoted(name) + " takes no value";
            return false;
        };
        std::string value;
        int64_t number = 0;
        if (name == "-b" || name == "--bound") {
            if (!takes_value(value))
                return false;
            if (!parse_integer(value, 1, INT32_MAX, number)) {
                error = "invalid bound " + quoted(value) + ": must be from 1 to 2147483647";
                return false;
            }
            arguments.bound = static_cast<int32_t>(number);
        } else if (name == "-n" || name == "--numerators") {
            if (!takes_value(value))
                return false;
            const size_t colon = value.find(':');
            int64_t first = 0, last = 0;
            if (colon == std::string::npos ||
                !parse_integer(value.substr(0, colon), INT32_MIN, INT32_MAX, first) ||
                !parse_integer(value.substr(colon + 1), INT32_MIN, INT32_MAX, last)) {
                error = "invalid numerators " + quoted(value) + ": must be FIRST:LAST, two whole numbers";
                return false;
            }
            arguments.first_numerator = first;
            arguments.last_numerator = last;
        } else if (name == "-j" || name == "--jobs") {
            if (!takes_value(value))
                return false;
            if (!parse_integer(value, 1, kMostThreads, number)) {
                error =
                    "invalid jobs " + quoted(value) + ": must be from 1 to " + std::to_string(kMostThreads);
                return false;
            }
            arguments.threads = static_cast<int>(number);
        } else if (name == "--kernel") {
            if (!takes_value(value))
                return false;
            arguments.kernel = find_search_kernel(value.c_str());
            if (arguments.kernel == nullptr || !arguments.kernel->cpu_supports()) {
                error = "invalid kernel " + quoted(value) + ": this CPU runs";
                for (const SearchKernel &kernel : search_kernels())
                    if (kernel.cpu_supports())
                        error += std::string(" ") + kernel.name;
                return false;
            }
        } else if (name == "-c" || name == "--count") {
            if (!no_value())
                return false;
            arguments.count = true;
        } else if (name == "--bits") {
            if (!no_value())
                return false;
            bits = true;
        } else if (name == "--progress" || name == "--no-progress") {
            if (!no_value())
                return false;
            arguments.progress = name == "--progress" ? Progress::Shown : Progress::Hidden;
        } else if (name == "-h" || name == "--help") {
            if (!no_value())
                return false;
            arguments.help = true;
        } else if (name == "--version") {
            if (!no_value())
                return false;
            arguments.version = true;
        } else {
            error = "unknown option " + quoted(name);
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
    return parse_value(operands[0], bits, arguments.value, error);
}
