// What float-fractions is asked, read from its command line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "quotient_search.h"

enum class Progress { Auto, Shown, Hidden };

struct Arguments {
    float value = 0;
    std::string value_text; // VALUE as it was given
    bool bits = false;      // --bits: value_text is a bit pattern
    int32_t bound = 100000;
    int64_t first_numerator = 1, last_numerator = INT32_MAX; // as given, before clipping to 1 .. bound
    int threads = 0;                                         // 0: one for each CPU the process may use
    bool count = false;
    bool lowest_terms = false; // only the pairs with gcd(i, j) = 1
    bool describe = false;     // describe the value instead of searching
    Progress progress = Progress::Auto;
    const SearchKernel *kernel = nullptr; // null: the fastest this CPU runs for the bound
    bool help = false, version = false;
};

// The largest --jobs.
inline constexpr int kMostThreads = 4096;

// The arguments, or the one-line reason they are not valid, naming the argument ("invalid bound
// '0': out of range: must be from 1 to 2147483647"), in error. Options are taken as getopt_long
// takes them: short ones bundled (-cb 100, -cj4), a value attached or in the next word, long ones
// with --name=value or --name value, and "--" ending them.
bool parse_arguments(const std::vector<std::string> &words, Arguments &arguments, std::string &error);

// The binary32 value a VALUE operand stands for (P/Q, a decimal or hexadecimal number), or the
// reason it is not valid; bits, when --bits was given.
bool parse_value(const std::string &text, bool bits, float &value, std::string &error);
