// float-fractions as a user runs it: its answers against the exact oracle, the same bytes for every
// number of threads and for ranges put together, its usage errors, an interruption and its resumption,
// the progress line, and write errors. The same tests, but for the signals and the terminal, run the
// Windows executable under Wine.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <numeric>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "oracle.h"
#include "process.h"

namespace {

// quotient-search, built beside it, whose answer float-fractions must give byte for byte.
const std::string kQuotientSearch = QUOTIENT_SEARCH_PATH;

std::string lines_of(const std::vector<Match> &matches)
{
    std::string text;
    for (const auto &[i, j] : matches)
        text += std::to_string(i) + " " + std::to_string(j) + kLineEnding;
    return text;
}

class FloatFractions : public ProgramTest {};

// Every form of VALUE, against the oracle on the value's bits, worked out apart from the program:
// fractions by exact rounding, decimals and bit patterns by their known binary32 encodings. With
// bounds small and large, values next to a power of two, and beyond 2^24, where the integers
// themselves round.
TEST_F(FloatFractions, AnswersEveryFormOfValueAsTheOracleDoes)
{
    struct Case {
        std::vector<std::string> arguments;
        uint32_t bits;
        int32_t bound, first, last;
    };
    const Case cases[] = {
        {{"-b", "3000", "1/3"}, rounded_quotient_bits(1, 3), 3000, 1, 3000},
        {{"--bound=2000", "0.1"}, 0x3DCCCCCD, 2000, 1, 2000},
        {{"--bou", "2000", "0.1"}, 0x3DCCCCCD, 2000, 1, 2000},
        {{"-b3000", "1e-3"}, 0x3A83126F, 3000, 1, 3000},
        {{"-b", "5000", "0x1.24985p-3"}, 0x3E124985, 5000, 1, 5000},
        {{"--bits", "-b", "5000", "0x3E124985"}, 0x3E124985, 5000, 1, 5000},
        {{"-b", "1000", "3"}, 0x40400000, 1000, 1, 1000},
        {{"-b", "4000", "2"}, 0x40000000, 4000, 1, 4000},
        {{"-b", "3000", "0x1.fffffep-1"}, 0x3F7FFFFF, 3000, 1, 3000},      // just below 1
        {{"-b", "3000", "--bits", "3F800001"}, 0x3F800001, 3000, 1, 3000}, // just above 1
        {{"-b", "16777300", "-n", "16777290:16777300", "1"}, 0x3F800000, 16777300, 16777290, 16777300},
        {{"-b", "16777216", "-n", "8388600:8388620", "5/3"},
         rounded_quotient_bits(5, 3),
         16777216,
         8388600,
         8388620},
        // P/Q is binary32 P divided by binary32 Q: 16777217 converts to 16777216, and the exact
        // 16777217/5 would round to another value.
        {{"-b", "16777216", "-n", "13421770:13421780", "16777217/5"},
         rounded_quotient_bits(16777216, 5),
         16777216,
         13421770,
         13421780},
        {{"-b", "100", "-n", "5:5", "1/3"}, rounded_quotient_bits(1, 3), 100, 5, 5}, // one numerator
        {{"-b", "300", "--", "2/3"}, rounded_quotient_bits(2, 3), 300, 1, 300},
    };
    for (const Case &c : cases) {
        const Result result = run(c.arguments, Output::File);
        std::string words;
        for (const std::string &word : c.arguments)
            words += " " + word;
        EXPECT_EQ(result.status, 0) << words;
        EXPECT_EQ(result.out, lines_of(oracle_matches_of_numerators(c.bits, c.bound, c.first, c.last)))
            << words;
        EXPECT_EQ(result.err, "") << words;
    }
}

TEST_F(FloatFractions, PrintsWhatQuotientSearchPrints)
{
    const Result result = run({"14277/99938"}, Output::File);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, lines_of(oracle_matches(14277, 99938, 100000)));
    RunOptions quotient_search;
    quotient_search.program = kQuotientSearch;
    EXPECT_EQ(run({}, Output::File, "", Sigpipe::Ignored, quotient_search).out, result.out);
}

// The lines are the same bytes whatever the threads, more of them than numerators included, and
// whichever chunk of numerators is done first: dozens of chunks of a dozen milliseconds each.
TEST_F(FloatFractions, PrintsTheSameBytesForEveryNumberOfThreads)
{
    const std::vector<std::vector<std::string>> searches = {
        {"-b", "300000", "-n", "1:40000", "1/7"}, {"-b", "50", "1"}, {"-b", "40000", "5/3"}};
    for (const std::vector<std::string> &search : searches) {
        std::vector<std::string> arguments = {"-j", "1"};
        arguments.insert(arguments.end(), search.begin(), search.end());
        const std::string one = run(arguments, Output::File).out;
        EXPECT_FALSE(one.empty()) << search.back();
        for (const std::string threads : {"2", "3", "8", "64"}) {
            arguments[1] = threads;
            EXPECT_EQ(run(arguments, Output::File).out, one)
                << search.back() << " on " << threads << " threads";
        }
    }
}

// Ranges, one after another, give the whole search; ranges past the bound or empty add nothing.
TEST_F(FloatFractions, RangesPutTogetherAreTheWholeSearch)
{
    const std::string whole = run({"-b", "20000", "5/3"}, Output::File).out;
    EXPECT_EQ(whole, lines_of(oracle_matches(5, 3, 20000)));
    std::string pieces;
    for (const std::string range : {"-5:0", "1:6000", "6001:6001", "9:8", "6002:19990", "19991:30000"}) {
        const Result result = run({"-b", "20000", "-n", range, "5/3"}, Output::File);
        EXPECT_EQ(result.status, 0) << range << ": " << result.err;
        pieces += result.out;
    }
    EXPECT_TRUE(pieces == whole) << pieces.size() << " bytes against " << whole.size();
    const std::string count = std::to_string(oracle_matches(5, 3, 20000).size()) + kLineEnding;
    EXPECT_EQ(run({"-c", "-b", "20000", "5/3"}, Output::File).out, count);
    EXPECT_EQ(run({"-cb", "20000", "5/3"}, Output::File).out, count);
    EXPECT_EQ(run({"-cj3", "--bound=20000", "5/3"}, Output::File).out, count);
}

// Every numerator up to the largest is searched, by every loop: the last ones at the largest bound,
// where both 2147483646 and 2147483647 convert to 2^31, alone, on several threads and in a range
// ending there; a range whose only chunk has no line; and the screens' own largest bound.
TEST_F(FloatFractions, SearchesEveryNumeratorUpToTheLargest)
{
    constexpr int32_t kLargest = 2147483647;
    struct Case {
        std::vector<std::string> arguments;
        uint32_t bits;
        int32_t bound, first, last;
    };
    const Case cases[] = {
        {{"-b", "2147483647", "-n", "2147483647:2147483647", "1"}, 0x3F800000, kLargest, kLargest, kLargest},
        {{"-j", "4", "-b", "2147483647", "-n", "2147483644:2147483647", "1"}, 0x3F800000, kLargest, kLargest - 3,
         kLargest},
        {{"-j", "2", "-b", "2147483647", "-n", "2147483647:2147483647", "0x1.fffffep-1"}, 0x3F7FFFFF, kLargest,
         kLargest, kLargest},
        {{"-b", "2147483647", "-n", "1:1", "5"}, 0x40A00000, kLargest, 1, 1},
        {{"-j", "3", "-b", "16777216", "-n", "16777200:16777216", "1"}, 0x3F800000, 16777216, 16777200, 16777216},
    };
    for (const Case &c : cases) {
        std::string words;
        for (const std::string &word : c.arguments)
            words += " " + word;
        const Result result = run(c.arguments, Output::File);
        EXPECT_EQ(result.status, 0) << words << ": " << result.err;
        EXPECT_EQ(result.err, "") << words;
        EXPECT_EQ(result.out, lines_of(oracle_matches_of_numerators(c.bits, c.bound, c.first, c.last))) << words;
    }
}

// By rows up to the largest bound, 2^53 - 1: in binary64 i/j rounds to 1 only for j = i there (the
// reals that round to 1 lie within 2^-54 below it and 2^-53 above), so the last numerators' lines
// are i i; and a window of binary32 numerators below 2^24 is counted in closed form (at a bound of
// 2^24) and by rows (just past it) as the oracle lists it.
TEST_F(FloatFractions, SearchesByRowsUpToTwoToTheFiftyThree)
{
    const Result ones = run({"-f", "binary64", "-b", "9007199254740991", "-n", "9007199254740985:9007199254740991",
                             "1"},
                            Output::File);
    EXPECT_EQ(ones.status, 0) << ones.err;
    std::string expected;
    for (int64_t i = 9007199254740985; i <= 9007199254740991; ++i)
        expected += std::to_string(i) + " " + std::to_string(i) + kLineEnding;
    EXPECT_EQ(ones.out, expected);
    const Result counted = run({"-c", "-f", "binary64", "-b", "9007199254740991", "1"}, Output::File);
    EXPECT_EQ(counted.out, "9007199254740991" + kLineEnding) << counted.err;
    // The count by rows (bound past 2^24) and in closed form (at 2^24) of a window below 2^24 agree
    // with the oracle's lines.
    const size_t window = oracle_matches_of_numerators(0x3FC00000, 16777216, 16000000, 16001000).size();
    for (const char *bound : {"16777216", "16777217"})
        EXPECT_EQ(run({"-c", "-b", bound, "-n", "16000000:16001000", "1.5"}, Output::File).out,
                  std::to_string(window) + kLineEnding)
            << bound;
}

// Only the fractions in lowest terms: the oracle's answer with gcd(i, j) = 1, whatever the threads
// and ranges, and counted so. 1/1 has one such fraction at any bound; 5/3 and 0.1 several.
TEST_F(FloatFractions, LowestTermsAreTheOraclesWithNoCommonFactor)
{
    struct Case {
        std::vector<std::string> arguments;
        uint32_t bits;
        int32_t bound, first, last;
    };
    const Case cases[] = {
        {{"-b", "3000", "1"}, 0x3F800000, 3000, 1, 3000},
        {{"-j", "4", "-b", "20000", "5/3"}, rounded_quotient_bits(5, 3), 20000, 1, 20000},
        {{"-j", "3", "-b", "30000", "-n", "1500:2900", "0.1"}, 0x3DCCCCCD, 30000, 1500, 2900},
        {{"-b", "16777216", "-n", "5592400:5592420", "--bits", "0x3F800001"},
         0x3F800001,
         16777216,
         5592400,
         5592420},
    };
    for (const Case &c : cases) {
        std::vector<Match> coprime;
        for (const Match &match : oracle_matches_of_numerators(c.bits, c.bound, c.first, c.last))
            if (std::gcd(match.first, match.second) == 1)
                coprime.push_back(match);
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.begin(), "--lowest-terms");
        EXPECT_EQ(run(arguments, Output::File).out, lines_of(coprime)) << c.arguments.back();
        arguments.insert(arguments.begin(), "-c");
        EXPECT_EQ(run(arguments, Output::File).out, std::to_string(coprime.size()) + kLineEnding)
            << c.arguments.back();
    }
}

// Each is refused before any search starts: status 2, one line that names what was wrong, and
// nothing on standard output.
TEST_F(FloatFractions, RefusesBadArgumentsWithOneLineNamingThem)
{
    struct Case {
        std::vector<std::string> arguments;
        std::string named;
    };
    const Case cases[] = {
        {{}, "VALUE"},
        {{"1/3", "2/3"}, "'2/3'"},
        {{"--frobnicate", "1/3"}, "'--frobnicate'"},
        {{"-x", "1/3"}, "'-x'"},
        {{"1/3", "-b"}, "'-b'"},
        {{"--jobs"}, "'--jobs'"},
        {{"1/0"}, "'1/0'"},
        {{"0/5"}, "'0/5'"},
        {{"-1/3"}, "'-1/3'"},
        {{"-0.5"}, "'-0.5'"},
        {{"1/3x"}, "'1/3x'"},
        {{"9007199254740992/3"}, "'9007199254740992/3'"},
        {{"1/99999999999999999999"}, "'1/99999999999999999999'"},
        {{""}, "''"},
        {{"nan"}, "'nan'"},
        {{"inf"}, "'inf'"},
        {{"0"}, "'0'"},
        {{"0x1p128"}, "'0x1p128'"},
        {{"1,5"}, "'1,5'"},
        {{"--bits", "0x7FC00000"}, "'0x7FC00000'"},
        {{"--bits", "0x80000001"}, "'0x80000001'"},
        {{"--bits", "0x123456789"}, "'0x123456789'"},
        {{"-b", "0", "1/3"}, "invalid bound '0': out of range: must be from 1 to 9007199254740991"},
        {{"-b", "9007199254740992", "1/3"}, "invalid bound '9007199254740992': out of range"},
        {{"--exhaustive", "-b", "2147483648", "1/3"}, "invalid bound '2147483648': out of range for --exhaustive"},
        {{"-b", "99999999999999999999", "1/3"}, "'99999999999999999999': out of range"},
        {{"-b", "x", "1/3"}, "invalid bound 'x': must be a whole number from 1 to 9007199254740991"},
        {{"-b", "10", "-n", "99999999999999999999:5", "1"}, "invalid numerators '99999999999999999999:5': out of range"},
        {{"-n", "1:-99999999999999999999", "1"}, "'1:-99999999999999999999': out of range"},
        {{"-j", "4097", "1/3"}, "invalid jobs '4097': out of range: must be from 1 to 4096"},
        {{"--bits", "03F800000"}, "'03F800000'"},
        {{"-f", "binary64", "--describe", "--bits", "0x3FF00000"}, "eight are binary32's width"},
        {{"1e-50"}, "'1e-50': rounds to zero in binary32"},
        {{"1e39"}, "'1e39': too large for binary32"},
        {{"-cx", "1/3"}, "unknown option '-x'"},
        {{"--b", "10", "1/3"}, "option '--b' is ambiguous; possibilities: '--bound' '--bits'"},
        {{"-bc", "1/3"}, "invalid bound 'c'"},
        {{"-cb"}, "option '-b' needs a value"},
        {{"--describe"}, "missing VALUE"},
        {{"--describe", "0"}, "'0'"},
        {{"--lowest-terms=1", "1/3"}, "'--lowest-terms' takes no value"},
        {{"-b", "", "1/3"}, "''"},
        {{"-b", "1e5", "1/3"}, "'1e5'"},
        {{"-n", "1:x", "1/3"}, "'1:x'"},
        {{"-n", "15", "1/3"}, "'15'"},
        {{"-j", "0", "1/3"}, "'0'"},
        {{"-j", "many", "1/3"}, "'many'"},
        {{"--count=yes", "1/3"}, "'--count'"},
        {{"--kernel", "no-such-kernel", "1/3"}, "'no-such-kernel'"},
        {{"--kernel", "sse2-screen", "-b", "16777217", "1/3"}, "'sse2-screen'"},
        // What is echoed is one line, and inert: control characters escaped, as GNU tools quote.
        {{"x\x1b]0;pwned\a"}, "invalid value 'x\\033]0;pwned\\a'"},
        {{"1\n2"}, "'1\\n2'"},
        {{"-b", "5\r", "1/3"}, "invalid bound '5\\r'"},
        {{"--frob\xc2\x9b" "1m", "1/3"}, "unknown option '--frob\\302\\2331m'"},
        {{"\xff/3"}, "'\\377/3'"},
        {{"a\\b"}, "'a\\\\b'"},
        {{"na\xc3\xafve"}, "'na\xc3\xafve'"},
        // Too large or too small by the value's magnitude, whatever the digits and the exponent.
        {{std::string("1") + std::string(400, '0') + "e-10"}, "too large for binary32"},
        {{std::string("0.") + std::string(400, '0') + "1e300"}, "rounds to zero in binary32"},
        {{"1e99999999999999999999"}, "too large for binary32"},
        {{"1e-99999999999999999999"}, "rounds to zero in binary32"},
        {{"0.0001e-99999999999999999999999999"}, "rounds to zero in binary32"},
        {{"0x1p99999999999999999999"}, "too large for binary32"},
        {{"0x1p-99999999999999999999"}, "rounds to zero in binary32"},
        {{std::string("0x1") + std::string(100, '0') + "p-800"}, "rounds to zero in binary32"},
    };
    for (const Case &c : cases) {
        std::string words;
        bool ascii = true;
        for (const std::string &word : c.arguments) {
            words += " [" + word + "]";
            ascii = ascii && std::all_of(word.begin(), word.end(), [](char k) { return (k & 0x80) == 0; });
        }
        // Windows hands a program its arguments in its ANSI code page, so that bytes above 127
        // arrive as other bytes; they are echoed inert there too, but not as these.
        if (!ascii && kLineEnding == "\r\n")
            continue;
        const Result result = run(c.arguments, Output::File);
        EXPECT_EQ(result.status, 2) << words;
        EXPECT_EQ(result.out, "") << words;
        EXPECT_TRUE(result.err.starts_with("float-fractions: ")) << words << ": " << result.err;
        EXPECT_NE(result.err.find(c.named), std::string::npos) << words << ": " << result.err;
        // The message, then the hint at --help: two lines.
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 2) << words << ": " << result.err;
    }
    const Result help = run({"--help"}, Output::File);
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Usage: float-fractions"), std::string::npos);
}

// A write that fails stops the search, which would otherwise take minutes, with status 1 and the
// reason: more lines than any buffer holds, one for every numerator.
TEST_F(FloatFractions, StopsAtAWriteThatFails)
{
    const std::vector<std::string> long_search = {"-j", "2", "-b", "4194304", "1"};
    struct Case {
        Output output;
        int error;
    };
    for (const Case c : {Case{Output::DevFull, ENOSPC}, Case{Output::Closed, EBADF},
                         Case{Output::PipeWithoutReader, EPIPE}}) {
        const Result result = run(long_search, c.output);
        EXPECT_EQ(result.status, 1) << std::strerror(c.error);
        EXPECT_EQ(result.err,
                  "float-fractions: write error: " + std::string(std::strerror(c.error)) + kLineEnding);
    }
}

// Every failed write says so, the smallest included: the help, the version, an empty range, a
// description and an answer that fits any buffer, into a full device and a closed descriptor.
TEST_F(FloatFractions, SaysSoWhenEvenTheSmallestOutputCannotBeWritten)
{
    const std::vector<std::vector<std::string>> small = {
        {"--help"}, {"--version"}, {"-c", "-n", "9:8", "1/3"}, {"--describe", "0.1"}, {"-b", "100", "1/3"}};
    for (const auto &[output, error] : {std::pair{Output::DevFull, ENOSPC}, std::pair{Output::Closed, EBADF}}) {
        // Wine lets some writes of a program started with its standard output closed succeed
        // (fputs, where printf fails): the closed output is the native run's.
        if (output == Output::Closed && !kWinePrefix.empty())
            continue;
        for (const std::vector<std::string> &arguments : small) {
            const Result result = run(arguments, output);
            EXPECT_EQ(result.status, 1) << arguments[0];
            EXPECT_EQ(result.err,
                      "float-fractions: write error: " + std::string(std::strerror(error)) + kLineEnding)
                << arguments[0];
        }
    }
}

// --version names the kernel a search of the format and bound asked runs: the first of those this
// CPU runs for the format, fastest first, as a kernel that is refused lists them, that the format
// takes for the bound (binary16 has no screen, and above 2^24 binary32 and bfloat16 have only
// their scalar loops).
TEST_F(FloatFractions, VersionNamesTheKernelOfTheFormatAndBoundAsked)
{
    // An empty range: the kernel is taken or refused, and nothing is searched.
    const auto takes = [](std::vector<std::string> question, const std::string &kernel) {
        for (const std::string word : {"--kernel", kernel.c_str(), "-c", "-n", "1:0", "1"})
            question.push_back(word);
        return run(question, Output::File);
    };
    const std::vector<std::vector<std::string>> questions = {
        {}, {"-f", "half"}, {"--format=bfloat16"}, {"-f", "binary64"}, {"-b", "16777217"},
        {"-f", "bfloat16", "-b", "16777217"}, {"-b", "2147483647", "-f", "double"}};
    for (const std::vector<std::string> &question : questions) {
        std::string words;
        for (const std::string &word : question)
            words += " " + word;
        std::vector<std::string> arguments = question;
        arguments.push_back("--version");
        const Result version = run(arguments, Output::File);
        EXPECT_EQ(version.status, 0) << words;
        const std::string label = kLineEnding + "kernel: ";
        const size_t at = version.out.find(label);
        ASSERT_NE(at, std::string::npos) << words << ": " << version.out;
        const std::string kernel =
            version.out.substr(at + label.size(), version.out.find(kLineEnding, at + 1) - at - label.size());
        const std::string listed = "this CPU runs ";
        const std::string refused = takes(question, "no-such-kernel").err;
        ASSERT_NE(refused.find(listed), std::string::npos) << refused;
        std::istringstream kernels(refused.substr(refused.find(listed) + listed.size()));
        std::string fastest;
        for (std::string name; fastest.empty() && kernels >> name && name != "in";)
            if (takes(question, name).status == 0)
                fastest = name;
        EXPECT_EQ(kernel, fastest) << words << ": " << refused;
    }
}

TEST_F(FloatFractions, IsEndedBySigpipeWhenTheReaderHasGone)
{
    const Result result = run({"-b", "4194304", "1"}, Output::PipeWithoutReader, "", Sigpipe::Default);
    EXPECT_EQ(result.signal, SIGPIPE);
}

// The command that the message on standard error says resumes the search, as words, and its
// program replaced by the one under test; empty where there is none.
std::vector<std::string> resume_command(const std::string &err)
{
    const std::string marker = "; resume with: ";
    const size_t at = err.find(marker);
    if (at == std::string::npos)
        return {};
    std::istringstream command(err.substr(at + marker.size(), err.find('\n', at) - at - marker.size()));
    std::vector<std::string> words;
    for (std::string word; command >> word;)
        words.push_back(word);
    if (words.empty() || words[0] != kProgram)
        return {};
    words.erase(words.begin());
    return words;
}

// Sends the signal once the program has written its first lines, or at once where first_lines is
// false.
std::function<void(pid_t)> signal_when_writing(int signal_number, bool first_lines = true)
{
    return [signal_number, first_lines](pid_t pid) {
        const std::string output = "/proc/" + std::to_string(pid) + "/fd/1";
        struct stat written {};
        for (int wait = 0;
             first_lines && wait < 20000 && (stat(output.c_str(), &written) != 0 || written.st_size == 0);
             ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!first_lines)
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        kill(pid, signal_number);
    };
}

// Interrupted, it writes whole lines, a prefix of the answer, and the command that resumes it; the
// prefix and the resumed search's output together are the whole answer, byte for byte. By SIGINT,
// 130; by SIGTERM, 143; by SIGHUP (a closed terminal, sent here from outside any job control),
// 129. The signal comes as soon as the first lines are written, so that the search is cut short on
// a fast CPU as on a slow one: 16 chunks of 1024 numerators, two at a time. With --lowest-terms,
// the resumed command keeps it.
TEST_F(FloatFractions, WritesAPrefixWhenInterruptedAndTheCommandThatResumesIt)
{
    struct Case {
        int signal, status;
        bool lowest_terms;
    };
    for (const Case c : {Case{SIGINT, 130, false}, Case{SIGTERM, 143, false}, Case{SIGHUP, 129, true}}) {
        std::vector<std::string> arguments = {"--exhaustive", "-j", "2", "-b", "4194304", "-n", "1:16384", "1"};
        std::vector<Match> matches =
            oracle_matches_of_numerators(rounded_quotient_bits(1, 1), 4194304, 1, 16384);
        if (c.lowest_terms) {
            arguments.insert(arguments.begin(), "--lowest-terms");
            std::erase_if(matches,
                          [](const Match &match) { return std::gcd(match.first, match.second) != 1; });
        }
        const std::string whole = lines_of(matches);
        RunOptions interrupt;
        interrupt.while_running = signal_when_writing(c.signal);
        const Result result = run(arguments, Output::File, "", Sigpipe::Ignored, interrupt);
        ASSERT_EQ(result.status, c.status) << "the search ended before it was interrupted: " << result.err;
        EXPECT_EQ(whole.compare(0, result.out.size(), result.out), 0) << "not a prefix of the answer";
        EXPECT_TRUE(result.out.empty() || result.out.back() == '\n');
        const std::vector<std::string> resume = resume_command(result.err);
        ASSERT_FALSE(resume.empty()) << result.err;
        EXPECT_EQ(c.lowest_terms, std::find(resume.begin(), resume.end(), "--lowest-terms") != resume.end());
        // Said as what was written: the numerators up to at least the last one with a line.
        if (!result.out.empty()) {
            const size_t last_line = result.out.rfind('\n', result.out.size() - 2) + 1;
            const long last_numerator = std::stol(result.out.substr(last_line));
            const std::string said = "interrupted after the numerators 1 to ";
            const size_t at = result.err.find(said);
            ASSERT_NE(at, std::string::npos) << result.err;
            EXPECT_GE(std::stol(result.err.substr(at + said.size())), last_numerator) << result.err;
        }
        const Result rest = run(resume, Output::File);
        EXPECT_EQ(rest.status, 0) << rest.err;
        EXPECT_EQ(result.out + rest.out, whole);
    }
}

// The resume command carries the format. In binary64 every integer here is exact, so i / j rounds
// to 1 only where i = j: the whole answer is known without the program.
TEST_F(FloatFractions, InterruptedInAFormatResumesInIt)
{
    const std::vector<std::string> arguments = {"--exhaustive", "--format", "double", "-j", "2", "-b", "4194304", "-n", "1:16384", "1"};
    std::string whole;
    for (int i = 1; i <= 16384; ++i)
        whole += std::to_string(i) + " " + std::to_string(i) + "\n";
    RunOptions interrupt;
    interrupt.while_running = signal_when_writing(SIGINT);
    const Result result = run(arguments, Output::File, "", Sigpipe::Ignored, interrupt);
    ASSERT_EQ(result.status, 130) << "the search ended before it was interrupted: " << result.err;
    const std::vector<std::string> resume = resume_command(result.err);
    const std::vector<std::string> format = {"--format", "binary64"};
    ASSERT_NE(std::search(resume.begin(), resume.end(), format.begin(), format.end()), resume.end()) << result.err;
    const Result rest = run(resume, Output::File);
    EXPECT_EQ(rest.status, 0) << rest.err;
    EXPECT_EQ(result.out + rest.out, whole);
}

// A stop while the last numerator is in hand is no complete search: at the largest bound, one row
// takes seconds, and a stop within it says that nothing was searched, in words, and how to resume.
TEST_F(FloatFractions, InterruptedInTheLastNumeratorIsNotComplete)
{
    RunOptions interrupt;
    interrupt.while_running = signal_when_writing(SIGINT, false);
    const Result result =
        run({"--exhaustive", "-j", "2", "-b", "2147483647", "-n", "7:7", "1"}, Output::File, "", Sigpipe::Ignored,
            interrupt);
    EXPECT_EQ(result.status, 130) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("interrupted before any numerator was searched; resume with: "),
              std::string::npos)
        << result.err;
    EXPECT_EQ(resume_command(result.err),
              (std::vector<std::string>{"--bound", "2147483647", "--numerators", "7:7", "--exhaustive", "1"}));

    // On one thread, stopped in the second row once the first row's line is written: that one
    // numerator was searched, and the rest is the other.
    RunOptions after_first;
    after_first.while_running = signal_when_writing(SIGINT);
    const Result second =
        run({"--exhaustive", "-j", "1", "-b", "2147483647", "-n", "1:2", "1"}, Output::File, "", Sigpipe::Ignored,
            after_first);
    EXPECT_EQ(second.status, 130) << second.err;
    EXPECT_EQ(second.out, lines_of(oracle_matches_of_numerators(0x3F800000, 2147483647, 1, 1)));
    EXPECT_NE(second.err.find("interrupted after the numerators 1 to 1; resume with: "), std::string::npos)
        << second.err;
    EXPECT_EQ(resume_command(second.err),
              (std::vector<std::string>{"--bound", "2147483647", "--numerators", "2:2", "--exhaustive", "1"}));
}

// Ctrl-C while standard output is a pipe that nobody reads, so that a write waits for ever (the
// answer's 200 KB are more than a pipe holds): it still ends, with 130, and what the pipe took is
// whole lines that begin the answer. The signal comes once the pipe has filled up.
TEST_F(FloatFractions, InterruptedWhileAWriteWaitsOnAPipeNobodyReads)
{
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    fcntl(pipe_ends[0], F_SETFD, FD_CLOEXEC);
    RunOptions interrupt;
    interrupt.output_descriptor = pipe_ends[1];
    interrupt.while_running = [&](pid_t pid) {
        close(pipe_ends[1]);
        // Full when what it holds has stopped growing and the program waits for the pipe, in
        // poll(2) or write(2) (system calls 7 and 1 on x86-64, where /proc tells it).
        const std::string syscall = "/proc/" + std::to_string(pid) + "/syscall";
        int held = 0, steady = 0;
        for (int wait = 0; wait < 20000; ++wait) {
            int now = 0;
            ioctl(pipe_ends[0], FIONREAD, &now);
            steady = now > 0 && now == held ? steady + 1 : 0;
            held = now;
            const std::string waiting = read_file(syscall);
            if (steady >= 100 && (waiting.starts_with("7 ") || waiting.starts_with("1 ")))
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        kill(pid, SIGINT);
    };
    const Result result = run({"--exhaustive", "-j", "2", "-b", "4194304", "-n", "1:16384", "1"}, Output::File, "",
                              Sigpipe::Ignored, interrupt);
    std::string out;
    char buffer[65536];
    for (ssize_t got; (got = read(pipe_ends[0], buffer, sizeof buffer)) > 0;)
        out.append(buffer, static_cast<size_t>(got));
    close(pipe_ends[0]);
    EXPECT_EQ(result.status, 130) << result.err;
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.back(), '\n');
    const std::vector<Match> matches =
        oracle_matches_of_numerators(rounded_quotient_bits(1, 1), 4194304, 1, 16384);
    EXPECT_EQ(lines_of(matches).compare(0, out.size(), out), 0);
    EXPECT_NE(result.err.find("; resume with: "), std::string::npos) << result.err;
    // Said as what the pipe took: every numerator has one line, the last being the last written.
    const std::string last_line = out.substr(out.rfind('\n', out.size() - 2) + 1);
    EXPECT_NE(result.err.find("interrupted after the numerators 1 to " + last_line.substr(0, last_line.find(' ')) + ";"),
              std::string::npos)
        << result.err;
}

// With --count and --bits, an interrupted count prints no number where a script would take it for
// the whole, but says on standard error how many matches the numerators searched have; the command
// keeps both options, and its count added to that is the whole count.
TEST_F(FloatFractions, InterruptedCountSaysWhatToAddToTheResumedOne)
{
    const std::vector<std::string> arguments = {"--exhaustive", "-c", "--bits", "-j", "2", "-b", "16777216",
                                                "-n", "1:32768", "3F800000"};
    RunOptions interrupt;
    interrupt.while_running = signal_when_writing(SIGINT, false);
    const Result result = run(arguments, Output::File, "", Sigpipe::Ignored, interrupt);
    ASSERT_EQ(result.status, 130) << "the search ended before it was interrupted: " << result.err;
    EXPECT_EQ(result.out, "");
    const std::vector<std::string> resume = resume_command(result.err);
    ASSERT_FALSE(resume.empty()) << result.err;
    for (const std::string option : {"--count", "--bits", "--exhaustive"})
        EXPECT_NE(std::find(resume.begin(), resume.end(), option), resume.end()) << option << ": " << result.err;
    int64_t counted = 0;
    const std::string which = ", which have ";
    if (const size_t at = result.err.find(which); at != std::string::npos)
        counted = std::stoll(result.err.substr(at + which.size()));
    else
        EXPECT_NE(result.err.find("before any numerator was searched"), std::string::npos) << result.err;
    const Result rest = run(resume, Output::File);
    EXPECT_EQ(rest.status, 0) << rest.err;
    const size_t whole = oracle_matches_of_numerators(0x3F800000, 16777216, 1, 32768).size();
    EXPECT_EQ(counted + std::stoll(rest.out), static_cast<int64_t>(whole)) << result.err;
}

// The command that resumes is the search that was run when pasted into a shell, whatever the
// program was called: a path with a quote or a space, a name that reads as an assignment or an
// option, bytes that are not ASCII, control characters. Each name is a copy of the program,
// started by that name, and the command is run by dash, bash and zsh (where it is installed) with
// the copy's folder first on the PATH; the message stays one line.
TEST_F(FloatFractions, InterruptedUnderAnyNameResumesAsPasted)
{
    // A folder of this run's own, its name with a space and quotes in it.
    std::string parent = testing::TempDir() + "float-fractions-XXXXXX";
    ASSERT_NE(mkdtemp(parent.data()), nullptr) << std::strerror(errno);
    const std::string folder = parent + "/float fractions's \"folder\"";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0) << std::strerror(errno);
    const std::vector<std::string> arguments = {"--exhaustive", "-j", "2", "-b", "4194304", "-n", "1:16384", "1"};
    const std::string whole = lines_of(oracle_matches_of_numerators(0x3F800000, 4194304, 1, 16384));
    struct Case {
        std::string name;
        bool by_path; // started by its path, or by its name alone, as found on the PATH
    };
    for (const Case &c : {Case{"float-fractions", true}, Case{"it's here", true}, Case{"X=1", false},
                          Case{"-x", false}, Case{"na\xc3\xafve", false}, Case{"\xe9t\xe9", true},
                          Case{"tab\there", true}, Case{"-tab\t", false}, Case{"100%\t%s'", true},
                          Case{"esc\x1b[0m", true}}) {
        const std::string path = folder + "/" + c.name;
        {
            std::ifstream from(kProgram, std::ios::binary);
            std::ofstream to(path, std::ios::binary);
            to << from.rdbuf();
        }
        chmod(path.c_str(), 0700);
        RunOptions interrupt;
        interrupt.program = path;
        interrupt.argv0 = c.by_path ? path : c.name;
        interrupt.while_running = signal_when_writing(SIGINT);
        const Result result = run(arguments, Output::File, "", Sigpipe::Ignored, interrupt);
        ASSERT_EQ(result.status, 130) << c.name << ": " << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        const std::string marker = "resume with: ";
        const size_t at = result.err.find(marker);
        ASSERT_NE(at, std::string::npos) << result.err;
        const std::string command = result.err.substr(at + marker.size(), result.err.size() - at - marker.size() - 1);
        for (const std::string program : {"/bin/dash", "/bin/bash", "/bin/zsh"}) {
            if (access(program.c_str(), X_OK) != 0)
                continue;
            RunOptions shell;
            shell.program = program;
            shell.environment = {"PATH=" + folder + ":" + std::getenv("PATH")};
            const Result rest = run({"-c", command}, Output::File, "", Sigpipe::Ignored, shell);
            EXPECT_EQ(rest.status, 0) << program << ": " << c.name << ": " << command << ": " << rest.err;
            // Compared whole, said in sizes: the answer is 200 KB.
            EXPECT_TRUE(result.out + rest.out == whole)
                << program << ": " << c.name << ": " << command << ": " << result.out.size() << " + "
                << rest.out.size() << " bytes against " << whole.size();
        }
        unlink(path.c_str());
    }
    rmdir(folder.c_str());
    rmdir(parent.c_str());
}

// A write cut short by a file size limit is taken back to a line boundary: the file holds whole
// lines that begin the answer, and the reason is said, with status 1. So it is whether SIGXFSZ
// comes with its default action, which would kill the program in the middle of a line, or
// ignored: the program ignores it itself.
TEST_F(FloatFractions, AWriteCutShortByAFileSizeLimitLeavesWholeLines)
{
    // 64 blocks of 512 bytes in dash, of 1024 in bash.
    for (const std::string limit : {"ulimit -f 64", "trap '' XFSZ; ulimit -f 64"}) {
        RunOptions limited;
        limited.wrapper = {"/bin/sh", "-c", limit + " && exec \"$0\" \"$@\""};
        const std::string path = temporary_file("");
        const int file = open(path.c_str(), O_WRONLY | O_TRUNC);
        limited.output_descriptor = file;
        const Result result = run({"--exhaustive", "-j", "2", "-b", "4194304", "-n", "1:16384", "1"}, Output::File, "",
                                  Sigpipe::Ignored, limited);
        close(file);
        const std::string written = read_file(path);
        unlink(path.c_str());
        EXPECT_EQ(result.signal, 0) << limit;
        EXPECT_EQ(result.status, 1) << limit;
        EXPECT_EQ(result.err, "float-fractions: write error: " + std::string(std::strerror(EFBIG)) + kLineEnding)
            << limit;
        ASSERT_FALSE(written.empty()) << limit;
        EXPECT_EQ(written.back(), '\n') << limit;
        EXPECT_EQ(
            lines_of(oracle_matches_of_numerators(0x3F800000, 4194304, 1, 16384)).compare(0, written.size(), written), 0)
            << limit;
    }
}

// FNV-1a 64, the checksum a record holds, as its authors define it.
uint64_t fnv1a(const std::string &bytes)
{
    uint64_t hash = 0xcbf29ce484222325ull;
    for (const char c : bytes)
        hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
    return hash;
}

// The record the manual describes for a piece of 3 up to 4000 with these lines, written with "\n":
// its checksum counts no carriage return.
std::string record_of(int32_t first, int32_t last, const std::string &lines, const std::string &count = "")
{
    char checksum[24];
    std::snprintf(checksum, sizeof checksum, "%016llx", static_cast<unsigned long long>(fnv1a(lines)));
    return "# float-fractions 1.0.0 piece: --bound 4000 --numerators " + std::to_string(first) + ":" +
           std::to_string(last) + count + " --bits 0x40400000; lines " +
           std::to_string(std::count(lines.begin(), lines.end(), '\n')) + "; FNV-1a 64 " + checksum + kLineEnding;
}

// With --record a complete search ends with its record; pieces of it, each with its record, join
// into the whole answer's bytes; a piece cut short and one lost are named, nothing is written, and
// the commands printed search exactly the numerators missing, whose pieces then join with the
// good ones. The same with counts, which the join adds.
TEST_F(FloatFractions, PiecesWithRecordsJoinIntoTheWholeAnswer)
{
    std::string folder = testing::TempDir() + "float-fractions-pieces-XXXXXX";
    ASSERT_NE(mkdtemp(folder.data()), nullptr) << std::strerror(errno);
    folder += "/";
    const std::string answer = folder + "answer.txt";
    const auto lines_of_numerators = [](int32_t first, int32_t last) {
        return oracle_matches_of_numerators(0x40400000, 4000, first, last);
    };
    const auto with_endings = [](const std::string &lines) {
        std::string text;
        for (const char c : lines)
            text += c == '\n' ? kLineEnding : std::string(1, c);
        return text;
    };
    const auto plain_lines = [](const std::vector<Match> &matches) {
        std::string text;
        for (const auto &[i, j] : matches)
            text += std::to_string(i) + " " + std::to_string(j) + "\n";
        return text;
    };
    const auto write = [&](const std::string &name, const std::string &contents) {
        std::ofstream(folder + name, std::ios::binary) << contents;
        return folder + name;
    };
    std::vector<std::string> pieces;
    for (int k = 0; k < 4; ++k) {
        const int32_t first = k * 1000 + 1, last = k * 1000 + 1000;
        const Result piece =
            run({"--record", "-b", "4000", "-n", std::to_string(first) + ":" + std::to_string(last), "3"}, Output::File);
        ASSERT_EQ(piece.status, 0) << piece.err;
        const std::string lines = plain_lines(lines_of_numerators(first, last));
        EXPECT_EQ(piece.out, with_endings(lines) + record_of(first, last, lines));
        pieces.push_back(write("piece-" + std::to_string(k) + ".txt", piece.out));
    }
    const auto join = [&](std::vector<std::string> words, const std::vector<std::string> &given) {
        words.insert(words.begin(), {"--join", "-o", answer});
        words.insert(words.end(), given.begin(), given.end());
        return run(words, Output::File);
    };
    const Result whole = join({"-b", "4000", "3"}, {pieces[2], pieces[0], pieces[3], pieces[1]});
    EXPECT_EQ(whole.status, 0) << whole.err;
    EXPECT_EQ(whole.out + whole.err, "");
    EXPECT_EQ(read_file(answer), with_endings(plain_lines(lines_of_numerators(1, 4000))));
    unlink(answer.c_str());

    // Piece 1 cut short, piece 2 lost.
    const std::string cut = read_file(pieces[1]);
    write("piece-1.txt", cut.substr(0, cut.size() - 10));
    const Result refused = join({"-b", "4000", "3"}, {pieces[0], pieces[1], pieces[3]});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("float-fractions: piece '" + pieces[1] + "': cut short"), std::string::npos)
        << refused.err;
    EXPECT_NE(refused.err.find("float-fractions: numerators 1001 to 3000: in no good piece"), std::string::npos)
        << refused.err;
    EXPECT_NE(refused.err.find("float-fractions: nothing written to '" + answer + "'"), std::string::npos)
        << refused.err;
    EXPECT_NE(access(answer.c_str(), F_OK), 0) << "a failed join wrote its answer";
    EXPECT_NE(access((answer + ".part").c_str(), F_OK), 0) << "a failed join left its answer's part";
    // One command, the program's words after it, run as the program.
    const std::string command = refused.out.substr(0, refused.out.find(kLineEnding));
    EXPECT_EQ(refused.out, command + kLineEnding);
    const std::string wanted = " --bound 4000 --numerators 1001:3000 --record 3";
    ASSERT_TRUE(command.ends_with(wanted)) << command;
    std::istringstream words(wanted);
    std::vector<std::string> again;
    for (std::string word; words >> word;)
        again.push_back(word);
    const Result missing = run(again, Output::File);
    ASSERT_EQ(missing.status, 0) << missing.err;
    const Result joined = join({"-b", "4000", "3"}, {pieces[0], write("again.txt", missing.out), pieces[3]});
    EXPECT_EQ(joined.status, 0) << joined.err;
    EXPECT_EQ(read_file(answer), with_endings(plain_lines(lines_of_numerators(1, 4000))));
    unlink(answer.c_str());

    // Counts, each ended by its record; the join adds them.
    std::vector<std::string> counts;
    for (const auto &[first, last] : {std::pair{1, 2500}, std::pair{2501, 4000}}) {
        const Result count = run({"-c", "--record", "-b", "4000", "-n", std::to_string(first) + ":" +
                                  std::to_string(last), "3"}, Output::File);
        ASSERT_EQ(count.status, 0) << count.err;
        const std::string line = std::to_string(lines_of_numerators(first, last).size()) + "\n";
        EXPECT_EQ(count.out, with_endings(line) + record_of(first, last, line, " --count"));
        counts.push_back(write("count-" + std::to_string(first) + ".txt", count.out));
    }
    const Result added = join({"-c", "-b", "4000", "3"}, counts);
    EXPECT_EQ(added.status, 0) << added.err;
    EXPECT_EQ(read_file(answer), std::to_string(lines_of_numerators(1, 4000).size()) + kLineEnding);

    for (const std::string name : {"piece-0.txt", "piece-1.txt", "piece-2.txt", "piece-3.txt", "again.txt",
                                   "count-1.txt", "count-2501.txt", "answer.txt"})
        unlink((folder + name).c_str());
    rmdir(folder.c_str());
}

// A search that does not end has no record: interrupted, or cut short by a full file (here a file
// size limit), it writes whole lines and no record, and the command that resumes it keeps
// --record. An empty range is complete, and has its record.
TEST_F(FloatFractions, RecordIsLeftOutWhereTheSearchIsInterruptedOrAWriteFails)
{
    // By the kernels, so that the search lasts past the signal; by rows, whose lines come at the
    // pace of the output, so that they fill the file.
    const std::vector<std::string> long_search = {"--record", "-j", "2", "-b", "4194304", "-n", "1:16384", "1"};
    std::vector<std::string> exhaustive = long_search;
    exhaustive.insert(exhaustive.begin(), "--exhaustive");
    const std::string whole = lines_of(oracle_matches_of_numerators(0x3F800000, 4194304, 1, 16384));
    RunOptions interrupt;
    interrupt.while_running = signal_when_writing(SIGINT);
    const Result interrupted = run(exhaustive, Output::File, "", Sigpipe::Ignored, interrupt);
    ASSERT_EQ(interrupted.status, 130) << interrupted.err;
    EXPECT_EQ(whole.compare(0, interrupted.out.size(), interrupted.out), 0) << "not whole lines of the answer";
    const std::vector<std::string> resume = resume_command(interrupted.err);
    EXPECT_NE(std::find(resume.begin(), resume.end(), "--record"), resume.end()) << interrupted.err;

    RunOptions limited;
    limited.wrapper = {"/bin/sh", "-c", "trap '' XFSZ; ulimit -f 64 && exec \"$0\" \"$@\""};
    const std::string path = temporary_file("");
    const int file = open(path.c_str(), O_WRONLY | O_TRUNC);
    limited.output_descriptor = file;
    const Result cut = run(long_search, Output::File, "", Sigpipe::Ignored, limited);
    close(file);
    const std::string written = read_file(path);
    unlink(path.c_str());
    EXPECT_EQ(cut.status, 1) << cut.err;
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(whole.compare(0, written.size(), written), 0) << "not whole lines of the answer";

    const Result empty = run({"--record", "-b", "4000", "-n", "5000:6000", "3"}, Output::File);
    EXPECT_EQ(empty.status, 0) << empty.err;
    EXPECT_EQ(empty.out, record_of(5000, 4000, ""));
}

// An answer with no line writes nothing, so nothing can fail: it succeeds into a full device and
// into a closed descriptor alike. A count of 0 is written, and a closed output fails it.
TEST_F(FloatFractions, AnEmptyAnswerSucceedsIntoAnyOutput)
{
    for (const Output output : {Output::DevFull, Output::Closed}) {
        for (const std::vector<std::string> &arguments :
             {std::vector<std::string>{"-b", "10", "1/11"}, std::vector<std::string>{"-n", "9:8", "1/3"}}) {
            const Result result = run(arguments, output);
            EXPECT_EQ(result.status, 0) << arguments.back() << ": " << result.err;
            EXPECT_EQ(result.err, "");
        }
        const Result count = run({"-c", "-b", "10", "1/11"}, output);
        EXPECT_EQ(count.status, 1);
        EXPECT_NE(count.err.find("float-fractions: write error: "), std::string::npos) << count.err;
    }
}

// What any run may end with when memory or threads run out: the whole answer, or status 1, a
// message of the program's own, and whole lines that begin the answer. Never an abort, never a cut
// line.
void expect_whole_answer_or_own_message(const Result &result, const std::string &whole,
                                        const std::string &how)
{
    EXPECT_EQ(result.signal, 0) << how << ": " << result.err;
    if (result.status == 0) {
        EXPECT_EQ(result.out, whole) << how;
        return;
    }
    EXPECT_EQ(result.status, 1) << how << ": " << result.err;
    EXPECT_TRUE(result.err.starts_with("float-fractions: ")) << how << ": " << result.err;
    EXPECT_EQ(result.err.find("terminate"), std::string::npos) << how << ": " << result.err;
    EXPECT_TRUE(result.out.empty() || result.out.back() == '\n') << how;
    EXPECT_EQ(whole.compare(0, result.out.size(), result.out), 0) << how << ": not a prefix of the answer";
}

// The fewer-threads message, where err has one, says that at least one thread searches, the
// same number twice, and the number asked for.
void expect_fewer_threads_said_right(const std::string &err, int asked, const std::string &how)
{
    const std::string said = "could start only ";
    const size_t at = err.find(said);
    if (at == std::string::npos)
        return;
    int started = 0, of = 0, searching = 0;
    EXPECT_EQ(std::sscanf(err.c_str() + at, "could start only %d of the %d threads asked for; searching with %d",
                          &started, &of, &searching),
              3)
        << how << ": " << err;
    EXPECT_GE(searching, 1) << how << ": " << err;
    EXPECT_EQ(started, searching) << how << ": " << err;
    EXPECT_EQ(of, asked) << how << ": " << err;
}

#if defined(FAILING_MALLOC)
// Memory that runs out at any one allocation, or from any allocation on, the C++ runtime's first
// (its reserve for exceptions) included, as a malloc loaded before the C library's makes it: every
// allocation of a threaded search in every format, up to one past the last. It ends with the whole
// answer; or with status 1, whole lines, and the message, which where no line was written may be
// "out of memory" alone; or with the lines of the numerators it says it searched, exactly, and the
// command that searches the rest, whose answer after them is the whole answer, byte for byte. The
// answers come from exact arithmetic: binary64 tells 14277/99938 from the 147 fractions binary32
// takes for it, so that its search in binary32's loops would show.
TEST_F(FloatFractions, EndsWithItsOwnMessageWhereMemoryRunsOut)
{
    if (!kLauncher.empty())
        GTEST_SKIP() << "LD_PRELOAD reaches native programs only";
    struct Case {
        std::vector<std::string> search;
        ExactFormat format;
        uint64_t p, q;
        int32_t bound, first, last;
    };
    const Case by_rows[] = {
        {{"-j", "3", "-b", "3000", "1/3"}, kExactBinary32, 1, 3, 3000, 1, 3000},
        {{"-f", "binary64", "-j", "3", "-n", "14100:14300", "14277/99938"}, kExactBinary64, 14277, 99938, 100000,
         14100, 14300},
        {{"-f", "binary16", "-j", "3", "-b", "1000", "1/3"}, kExactBinary16, 1, 3, 1000, 1, 1000},
        {{"-f", "bfloat16", "-j", "3", "-b", "1000", "1/3"}, kExactBfloat16, 1, 3, 1000, 1, 1000},
    };
    // The same searches by the kernels, whose scratch memory may run out too.
    std::vector<Case> cases(std::begin(by_rows), std::end(by_rows));
    for (const Case &c : by_rows) {
        cases.push_back(c);
        cases.back().search.insert(cases.back().search.begin(), "--exhaustive");
    }
    for (const Case &c : cases) {
        const std::vector<Match> matches =
            exact_format_matches(c.format, exact_rounding(c.format, c.p, c.q, 0), c.bound, c.first, c.last);
        const std::string whole = lines_of(matches);
        std::string words;
        for (const std::string &word : c.search)
            words += " " + word;
        // From any allocation on, until one past the last, where the search is whole; then each
        // one of them alone, and some past them, as the threads may allocate in another order.
        int last_call = 1000;
        for (const std::string way : {"FAILING_MALLOC_FROM=", "FAILING_MALLOC_AT="}) {
            const bool from = way == "FAILING_MALLOC_FROM=";
            bool reached_the_end = false;
            for (int call = 1; from ? call <= 1000 && !reached_the_end : call <= last_call + 10; ++call) {
                const std::string how = words + ": " + way + std::to_string(call);
                RunOptions failing;
                failing.environment = {"LD_PRELOAD=" FAILING_MALLOC, way + std::to_string(call)};
                const Result result = run(c.search, Output::File, "", Sigpipe::Ignored, failing);
                expect_whole_answer_or_own_message(result, whole, how);
                expect_fewer_threads_said_right(result.err, 3, how);
                // Past its allocations, the search is whole: one that fails from there on has none left.
                if (from && result.status == 0 && result.err.empty()) {
                    reached_the_end = true;
                    last_call = call;
                }
                if (result.status != 1)
                    continue;
                const std::vector<std::string> resume = resume_command(result.err);
                if (resume.empty()) {
                    EXPECT_TRUE(result.err.ends_with("float-fractions: out of memory\n")) << how << ": " << result.err;
                    EXPECT_EQ(result.out, "") << how;
                    continue;
                }
                // The lines are those of the numerators it says it searched, all of them.
                const std::string said = "out of memory after the numerators " + std::to_string(c.first) + " to ";
                int64_t last_said = c.first - 1;
                if (const size_t at = result.err.find(said); at != std::string::npos)
                    last_said = std::stoll(result.err.substr(at + said.size()));
                else
                    EXPECT_NE(result.err.find("out of memory before any numerator was searched"), std::string::npos)
                        << how << ": " << result.err;
                std::vector<Match> searched;
                for (const Match &match : matches)
                    if (match.first <= last_said)
                        searched.push_back(match);
                EXPECT_TRUE(result.out == lines_of(searched))
                    << how << ": " << result.out.size() << " bytes, against " << lines_of(searched).size()
                    << " for the numerators up to " << last_said;
                const Result rest = run(resume, Output::File);
                EXPECT_EQ(rest.status, 0) << how << ": " << rest.err;
                EXPECT_TRUE(result.out + rest.out == whole)
                    << how << ": " << result.out.size() << " + " << rest.out.size() << " bytes against "
                    << whole.size() << ": " << result.err;
            }
            EXPECT_TRUE(reached_the_end || !from) << words << ": more than 1000 allocations";
        }
    }
}
#endif

// Threads whose stacks do not fit the address space: it searches with those it could start, and
// says how many, or ends with its own message.
TEST_F(FloatFractions, SearchesWithTheThreadsItCanStart)
{
    if (!kLauncher.empty())
        GTEST_SKIP() << "ulimit binds native programs only";
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer needs more address space than the limit leaves";
#endif
    RunOptions limited;
    limited.wrapper = {"/bin/sh", "-c", "ulimit -v 100000 && exec \"$@\"", "sh"};
    const Result result =
        run({"-j", "64", "-b", "20000", "1/3"}, Output::File, "", Sigpipe::Ignored, limited);
    expect_whole_answer_or_own_message(result, lines_of(oracle_matches(1, 3, 20000)), "ulimit -v 100000");
    EXPECT_NE(result.err.find("could start only "), std::string::npos) << result.err;
    expect_fewer_threads_said_right(result.err, 64, "ulimit -v 100000");
}

// The most threads on one CPU, with far more chunks than threads, so that threads wait for room
// to take one: each chunk written wakes one of them, not all. Counted in the times a thread
// waited, which are a few for each thread and each chunk (binary16's whole domain, in 32760 chunks
// of two numerators, on 4096 threads); waking them all made it millions, and minutes. The answer
// is the exact one.
TEST_F(FloatFractions, ManyMoreThreadsThanCpusWakeOnlyThoseThatCanGoOn)
{
    if (!kLauncher.empty())
        GTEST_SKIP() << "the waits are counted for native programs only";
    // The program inherits this thread's CPUs: the first of them, for the run.
    cpu_set_t allowed, one_cpu;
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    int cpu = 0;
    while (!CPU_ISSET(cpu, &allowed))
        ++cpu;
    CPU_ZERO(&one_cpu);
    CPU_SET(cpu, &one_cpu);
    ASSERT_EQ(sched_setaffinity(0, sizeof one_cpu, &one_cpu), 0);
    RunOptions soon;
    soon.timeout_seconds = 60;
    const Result result = run({"-f", "binary16", "-j", "4096", "-c", "2"}, Output::File, "", Sigpipe::Ignored, soon);
    sched_setaffinity(0, sizeof allowed, &allowed);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, std::to_string(exact_format_matches(kExactBinary16, 2.0, 65519, 1, 65519).size()) +
                              kLineEnding);
    EXPECT_LT(result.voluntary_switches, 4 * (4096 + 65519 / 2));
}

// What the program draws with its standard error on a terminal, read as it runs, and how it ended;
// with interrupt, it is sent SIGINT once its progress line is drawn (or after 30 s without one).
// False where there is no pseudo-terminal.
bool run_on_terminal(const std::vector<std::string> &arguments, bool interrupt, Result &result, std::string &drawn)
{
    int terminal = -1, screen = -1;
    if (openpty(&terminal, &screen, nullptr, nullptr, nullptr) != 0)
        return false;
    RunOptions on_terminal;
    on_terminal.error_descriptor = screen;
    on_terminal.while_running = [&](pid_t pid) {
        close(screen);
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        bool sent = !interrupt;
        char buffer[4096];
        for (;;) {
            pollfd readable{terminal, POLLIN, 0};
            if (poll(&readable, 1, 10) > 0) {
                const ssize_t got = read(terminal, buffer, sizeof buffer);
                if (got <= 0)
                    break;
                drawn.append(buffer, static_cast<size_t>(got));
            }
            if (!sent && (drawn.find(" pairs/s, ") != std::string::npos || std::chrono::steady_clock::now() > give_up)) {
                kill(pid, SIGINT);
                sent = true;
            }
        }
    };
    result = run(arguments, Output::File, "", Sigpipe::Ignored, on_terminal);
    close(terminal);
    return true;
}

// The progress line: on a terminal, for a search that has run for a second, redrawn in place, and
// gone before anything else is said (here, the interruption that ends a search of minutes once
// the line is drawn); never on a file, unless asked for, and then ended at 100 % however short.
TEST_F(FloatFractions, ShowsProgressOnATerminalOnly)
{
    Result shown;
    std::string drawn;
    if (!run_on_terminal({"--exhaustive", "-j", "1", "-b", "16777216", "1/1000"}, true, shown, drawn))
        GTEST_SKIP() << "no pseudo-terminal here (is /dev/pts mounted?): " << std::strerror(errno);
    EXPECT_EQ(shown.status, 130);
    EXPECT_NE(drawn.find("\rfloat-fractions: "), std::string::npos) << drawn;
    EXPECT_NE(drawn.find(" pairs/s, "), std::string::npos) << drawn;
    const size_t said = drawn.find("float-fractions: interrupted after the numerators 1 to ");
    ASSERT_NE(said, std::string::npos) << drawn;
    const std::string progress = drawn.substr(0, said);
    EXPECT_EQ(progress.find('\n'), std::string::npos) << "the line must be redrawn in place: " << drawn;
    EXPECT_TRUE(progress.ends_with("\r")) << "the line must be gone before the message: " << drawn;
    // Blanked out: what follows the last carriage return but one is spaces only.
    const size_t last_line = progress.rfind('\r', progress.size() - 2);
    EXPECT_EQ(progress.find_first_not_of(' ', last_line + 1), progress.size() - 1) << drawn;

    // A shorter search is enough to see that a file gets no line unasked, and one when asked, even
    // for a search done before the first tenth of a second.
    for (const std::string last : {"2000", "20"}) {
        const std::vector<std::string> shorter = {"--exhaustive", "-j", "2", "-b", "16777216", "-n", "1:" + last, "1/1000"};
        const Result on_file = run(shorter, Output::File);
        EXPECT_EQ(on_file.status, 0);
        EXPECT_EQ(on_file.err, "");
        std::vector<std::string> asked = shorter;
        asked.insert(asked.begin(), "--progress");
        const Result forced = run(asked, Output::File);
        EXPECT_NE(forced.err.find("float-fractions: "), std::string::npos) << last;
        EXPECT_TRUE(forced.err.ends_with("\n")) << "a line on a file must be ended: " << last;
        EXPECT_NE(forced.err.rfind("100.0 %"), std::string::npos)
            << "a complete search ends at 100 %: " << last << ": " << forced.err;
        EXPECT_EQ(forced.out, on_file.out) << last;
    }
}

// A search far shorter than a second shows no progress on a terminal, though it lasts past the
// first few tenths of a second at which the line would be drawn; one that took a second, as a
// loaded machine may make it, may show it, and tells nothing.
TEST_F(FloatFractions, ShowsNoProgressForASearchShorterThanASecond)
{
    Result result;
    std::string drawn;
    const auto start = std::chrono::steady_clock::now();
    if (!run_on_terminal({"--exhaustive", "-j", "1", "-b", "16777216", "-n", "1:3000", "1/1000"}, false, result, drawn))
        GTEST_SKIP() << "no pseudo-terminal here (is /dev/pts mounted?): " << std::strerror(errno);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(result.status, 0);
    if (seconds < 0.9) {
        EXPECT_EQ(drawn, "") << seconds << " s";
    }
}

// The percentage on a file, drawn about ten times a second, never goes down nor past 100 %, and
// ends at 100 %: as three threads search chunks of every size with the screen, and as one thread
// waits, its chunk done, while the other searches the last (a row of 2^30 pairs each, by the
// scalar loops), the pairs of a chunk in hand counted once.
TEST_F(FloatFractions, ProgressNeverGoesBackwards)
{
    const std::vector<std::vector<std::string>> searches = {
        {"--progress", "--exhaustive", "-j", "3", "-b", "16777216", "-n", "1:30000", "1/1000"},
        {"--progress", "-j", "2", "-b", "1073741824", "-n", "1:3", "--kernel", "scalar", "1"}};
    for (const std::vector<std::string> &search : searches) {
        const Result result = run(search, Output::File);
        EXPECT_EQ(result.status, 0) << search[2];
        std::vector<double> percents;
        const std::string label = "float-fractions: ";
        for (size_t at = result.err.find(label); at != std::string::npos; at = result.err.find(label, at + 1))
            percents.push_back(std::stod(result.err.substr(at + label.size())));
        ASSERT_GE(percents.size(), 2u) << result.err;
        EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end())) << search[2] << ": " << result.err;
        EXPECT_LE(*std::max_element(percents.begin(), percents.end()), 100.0) << search[2] << ": " << result.err;
        EXPECT_EQ(percents.back(), 100.0) << search[2] << ": " << result.err;
    }
}

// A search that finds nothing, with its output on a terminal, says so on standard error, with the
// value searched and its simplest fraction; into a file it says nothing.
TEST_F(FloatFractions, SaysWhatWasSearchedWhenATerminalGetsNoLine)
{
    const std::vector<std::string> nothing = {"-b", "50000", "--bits", "0x3F800001"};
    int terminal = -1, screen = -1;
    if (openpty(&terminal, &screen, nullptr, nullptr, nullptr) != 0)
        GTEST_SKIP() << "no pseudo-terminal here (is /dev/pts mounted?): " << std::strerror(errno);
    RunOptions on_terminal;
    on_terminal.output_descriptor = screen;
    const Result result = run(nothing, Output::File, "", Sigpipe::Ignored, on_terminal);
    close(screen);
    close(terminal);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "float-fractions: no fraction searched has the value 0x3F800001 "
                          "(1.00000011920928955078125); the simplest that has it is 5592407/5592406\n");
    EXPECT_EQ(run(nothing, Output::File).err, "");
}

} // namespace

int main(int argc, char **argv)
{
    signal(SIGPIPE, SIG_IGN);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
