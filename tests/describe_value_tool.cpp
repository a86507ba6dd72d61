// Prints the description of one value of a format, given its bits, for describe_test.py to hold
// to exact arithmetic in every format: describe_value_tool FORMAT BITS, BITS in hexadecimal.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "formats.h"
#include "value_description.h"

int main(int argc, char **argv)
{
    Format format = Format::Binary32;
    if (argc != 3 || !format_named(argv[1], format)) {
        std::fprintf(stderr, "usage: describe_value_tool FORMAT BITS\n");
        return 2;
    }
    char *end = nullptr;
    const unsigned long long bits = std::strtoull(argv[2], &end, 16);
    const int32_t width = format_info(format).width;
    const double value = format_from_bits(format, bits);
    if (*argv[2] == '\0' || *end != '\0' || (width < 64 && bits >> width != 0) || !std::isfinite(value) ||
        !(value > 0)) {
        std::fprintf(stderr, "describe_value_tool: not the bits of a positive finite %s value: '%s'\n",
                     format_info(format).name, argv[2]);
        return 2;
    }
    std::fputs(describe_value(format, value).c_str(), stdout);
    return std::fclose(stdout) == 0 ? 0 : 1;
}
