// The figure of why the answer is what it is: the numerators its script marks as landing inside
// the interval that rounds to q must be the oracle's answer, no more and no fewer.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "oracle.h"

namespace {

// Set by the build: the script and the python3 that runs it.
const std::string kScript = FIGURE_SCRIPT;
const std::string kPython = FIGURE_PYTHON;

TEST(Figure, MarksExactlyTheOraclesAnswerAsInside)
{
    const std::string command = "'" + kPython + "' '" + kScript + "' --inside";
    FILE *script = popen(command.c_str(), "r");
    ASSERT_NE(script, nullptr) << command;
    std::vector<int32_t> marked;
    int numerator = 0;
    while (std::fscanf(script, "%d", &numerator) == 1)
        marked.push_back(numerator);
    ASSERT_EQ(pclose(script), 0) << command;

    std::vector<int32_t> answer;
    for (const Match &match : oracle_matches(14277, 99938, 100000)) {
        // The figure plots i / (7i - 1) only: every match must be of that form.
        EXPECT_EQ(match.second, 7 * match.first - 1) << match.first;
        answer.push_back(match.first);
    }
    EXPECT_EQ(marked, answer);
}

} // namespace
