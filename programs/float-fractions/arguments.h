// What float-fractions is asked, read from its command line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "quotient_search.h"

enum class Progress { Auto, Shown, Hidden };

struct Arguments {
    float value = 0;
    int32_t bound = 100000;
    int64_t first_numerator = 1, last_numerator = INT32_MAX; // as given, before clipping to 1 .. bound
    int threads = 0;                                         // 0: one for each CPU the process may use
    bool count = false;
    Progress progress = Progress::Auto;
    const SearchKernel *kernel = nullptr; // null: the fastest this CPU runs for the bound
    bool help = false, version = false;
};

// The arguments, or the one-line reason they are not valid, naming the argument ("invalid bound
// '0': must be from 1 to 2147483647"), in error.
bool parse_arguments(const std::vector<std::string> &words, Arguments &arguments, std::string &error);

// The binary32 value a VALUE operand stands for (P/Q, a decimal or hexadecimal number), or the
// reason it is not valid; bits, when --bits was given.
bool parse_value(const std::string &text, bool bits, float &value, std::string &error);
