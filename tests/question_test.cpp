// The question as a function: the options from a table of cases (every option, bundling, "--", each
// error with its message and what it is about), what is echoed and what is pasted back, and how a
// range is cut into chunks. Runs natively and under WASI, as the page's module parses with it.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "question.h"

namespace {

// A C escape at text[at], after its backslash, as printf's format and $'...' read those that
// quoted() and shell_word() write; at is left on its last character.
char escape_at(const std::string &text, size_t &at)
{
    const char e = text[at];
    const std::string named = "ntrabfv\\'";
    const std::string meant = "\n\t\r\a\b\f\v\\'";
    if (named.find(e) != std::string::npos)
        return meant[named.find(e)];
    at += 2;
    return static_cast<char>((e - '0') * 64 + (text[at - 1] - '0') * 8 + (text[at] - '0'));
}

// The words of a command as a POSIX shell reads them, for the quoting shell_word writes: plain
// words, '...', "$(printf '...')" and $'...' with the escapes quoted() and shell_word() use.
std::vector<std::string> shell_words(const std::string &command)
{
    const std::string printf_opening = "\"$(printf '";
    std::vector<std::string> words;
    std::string word;
    bool in_word = false;
    for (size_t at = 0; at < command.size(); ++at) {
        const char c = command[at];
        if (c == ' ') {
            if (in_word)
                words.push_back(word);
            word.clear();
            in_word = false;
        } else if (c == '\'') {
            in_word = true;
            const size_t end = command.find('\'', at + 1);
            if (end == std::string::npos)
                return {"(a quote left open)"};
            word += command.substr(at + 1, end - at - 1);
            at = end;
        } else if (command.compare(at, printf_opening.size(), printf_opening) == 0) {
            // The format, in single quotes that '\'' closes and opens again around a quote.
            in_word = true;
            std::string format;
            for (at += printf_opening.size(); command.compare(at, 3, "')\"") != 0; ++at) {
                if (command.compare(at, 4, "'\\''") == 0) {
                    format += '\'';
                    at += 3;
                } else if (at + 3 >= command.size()) {
                    return {"(a printf left open)"};
                } else {
                    format += command[at];
                }
            }
            at += 2;
            for (size_t k = 0; k < format.size(); ++k)
                word += format[k] == '\\' ? escape_at(format, ++k) : format[k] == '%' ? format[++k] : format[k];
        } else if (c == '$' && at + 1 < command.size() && command[at + 1] == '\'') {
            in_word = true;
            for (at += 2; command[at] != '\''; ++at)
                word += command[at] != '\\' ? command[at] : escape_at(command, ++at);
        } else if (c == '\\') {
            in_word = true;
            word += command[++at];
        } else {
            in_word = true;
            word += c;
        }
    }
    if (in_word)
        words.push_back(word);
    return words;
}

struct Parsed {
    bool valid;
    Question question;
    std::string error;
    Subject subject;
};

Parsed parse(const std::vector<std::string> &words)
{
    Parsed parsed{false, {}, {}, Subject::Options};
    parsed.valid = parse_question(words, parsed.question, parsed.error, &parsed.subject);
    return parsed;
}

} // namespace

TEST(Question, TakesEveryOptionAsGetoptLongDoes)
{
    struct Case {
        std::vector<std::string> words;
        std::function<bool(const Question &)> holds;
    };
    const SearchKernel &scalar = *find_search_kernel("scalar");
    const Case cases[] = {
        {{"1/3"}, [](const Question &q) { return q.bound == 100000 && q.value_text == "1/3" && !q.count; }},
        {{"-b", "7", "1"}, [](const Question &q) { return q.bound == 7; }},
        {{"-b7", "1"}, [](const Question &q) { return q.bound == 7; }},
        {{"--bound", "7", "1"}, [](const Question &q) { return q.bound == 7; }},
        {{"--bound=7", "1"}, [](const Question &q) { return q.bound == 7; }},
        {{"-n", "-5:9", "1"}, [](const Question &q) { return q.first_numerator == -5 && q.last_numerator == 9; }},
        {{"--numerators=3:4", "1"}, [](const Question &q) { return q.first_numerator == 3 && q.last_numerator == 4; }},
        {{"-j", "4096", "1"}, [](const Question &q) { return q.threads == 4096; }},
        {{"--jobs=2", "1"}, [](const Question &q) { return q.threads == 2; }},
        {{"-c", "1"}, [](const Question &q) { return q.count; }},
        {{"--count", "1"}, [](const Question &q) { return q.count; }},
        {{"--lowest-terms", "1"}, [](const Question &q) { return q.lowest_terms; }},
        {{"--bits", "3F800000"}, [](const Question &q) { return q.bits && q.value == 1.0f; }},
        {{"--bits", "0X3F800000"}, [](const Question &q) { return q.bits && q.value == 1.0f; }},
        {{"--describe", "1"}, [](const Question &q) { return q.describe; }},
        {{"--progress", "1"}, [](const Question &q) { return q.progress == Progress::Shown; }},
        {{"--no-progress", "1"}, [](const Question &q) { return q.progress == Progress::Hidden; }},
        {{"--progress", "--no-progress", "1"}, [](const Question &q) { return q.progress == Progress::Hidden; }},
        {{"--kernel", "scalar", "1"}, [&scalar](const Question &q) { return q.kernel == &scalar; }},
        {{"--record", "1"}, [](const Question &q) { return q.record && !q.join && q.pieces.empty(); }},
        // A join: VALUE, then the pieces, options anywhere among them.
        {{"--join", "-o", "a", "3", "p1", "-b", "7", "p2"},
         [](const Question &q) {
             return q.join && q.output == "a" && q.value_text == "3" && q.bound == 7 &&
                    q.pieces == std::vector<std::string>{"p1", "p2"};
         }},
        {{"--join", "--output=a b", "--", "3", "-p"},
         [](const Question &q) { return q.output == "a b" && q.pieces == std::vector<std::string>{"-p"}; }},
        // The format by each name, in any case; its kernels and its default bound once it is known.
        {{"-f", "half", "1"}, [](const Question &q) { return q.format == Format::Binary16 && q.bound == 65519; }},
        {{"-fbinary16", "-b", "100", "1"}, [](const Question &q) { return q.format == Format::Binary16 && q.bound == 100; }},
        {{"--format=BFloat16", "1"}, [](const Question &q) { return q.format == Format::Bfloat16 && q.bound == 100000; }},
        {{"--format", "float", "1"}, [](const Question &q) { return q.format == Format::Binary32; }},
        {{"--format", "Float64", "1"}, [](const Question &q) { return q.format == Format::Binary64; }},
        {{"--kernel", "scalar", "-f", "double", "1"},
         [](const Question &q) { return q.kernel == find_search_kernel("scalar", Format::Binary64); }},
        {{"-h"}, [](const Question &q) { return q.help; }},
        {{"--help"}, [](const Question &q) { return q.help; }},
        {{"--version"}, [](const Question &q) { return q.version; }},
        // Bundled: flags, then one option whose value is the rest of the word or the next word.
        {{"-cb", "100", "1"}, [](const Question &q) { return q.count && q.bound == 100; }},
        {{"-cj4", "1"}, [](const Question &q) { return q.count && q.threads == 4; }},
        {{"-chb5"}, [](const Question &q) { return q.count && q.help && q.bound == 5; }},
        // "--" ends the options; a dash and a digit or a point begins a (negative) value.
        {{"--", "-b"}, [](const Question &) { return false; }},
        {{"-b", "9", "--", "2/3"}, [](const Question &q) { return q.bound == 9 && q.value_text == "2/3"; }},
        {{"1e-3", "-b", "3"}, [](const Question &q) { return q.bound == 3 && q.value_text == "1e-3"; }},
        // A long option by any start of its name that no other name has.
        {{"--bou", "10", "1/3"}, [](const Question &q) { return q.bound == 10; }},
        {{"--bo=10", "1/3"}, [](const Question &q) { return q.bound == 10; }},
        {{"--bi", "3F800000"}, [](const Question &q) { return q.bits; }},
        {{"--nu", "3:4", "1"}, [](const Question &q) { return q.first_numerator == 3 && q.last_numerator == 4; }},
        {{"--no", "1"}, [](const Question &q) { return q.progress == Progress::Hidden; }},
        {{"--p", "1"}, [](const Question &q) { return q.progress == Progress::Shown; }},
        {{"--l", "1"}, [](const Question &q) { return q.lowest_terms; }},
        {{"--fo=half", "1"}, [](const Question &q) { return q.format == Format::Binary16; }},
        {{"--job", "3", "1"}, [](const Question &q) { return q.threads == 3; }},
        {{"--c", "1"}, [](const Question &q) { return q.count; }},
        {{"--d", "1"}, [](const Question &q) { return q.describe; }},
        {{"--k", "scalar", "1"}, [&scalar](const Question &q) { return q.kernel == &scalar; }},
        {{"--h"}, [](const Question &q) { return q.help; }},
        {{"--v"}, [](const Question &q) { return q.version; }},
    };
    for (const Case &c : cases) {
        std::string words;
        for (const std::string &word : c.words)
            words += " [" + word + "]";
        const Parsed parsed = parse(c.words);
        if (c.words[0] == "--") {
            EXPECT_FALSE(parsed.valid) << words; // "-b" after "--" is the value, and not a number
            EXPECT_EQ(parsed.subject, Subject::Value) << words;
            continue;
        }
        EXPECT_TRUE(parsed.valid) << words << ": " << parsed.error;
        EXPECT_TRUE(c.holds(parsed.question)) << words;
    }
}

TEST(Question, RefusesWithOneMessageAboutOneSubject)
{
    struct Case {
        std::vector<std::string> words;
        std::string message;
        Subject subject;
    };
    const Case cases[] = {
        {{}, "missing VALUE", Subject::Value},
        {{"1", "2"}, "unexpected argument '2': only one VALUE is searched for", Subject::Value},
        {{"--frob", "1"}, "unknown option '--frob'", Subject::Options},
        {{"--join", "-o", "a", "1"}, "option '--join' needs the pieces to join, named after VALUE", Subject::Options},
        {{"--join", "1", "p"}, "option '--join' needs --output FILE", Subject::Options},
        {{"-o", "a", "1"}, "option '--output' goes with --join", Subject::Options},
        {{"--join", "-o", "", "1", "p"}, "invalid output '': must name a file", Subject::Options},
        {{"--frob=1", "1"}, "unknown option '--frob'", Subject::Options},
        {{"-x", "1"}, "unknown option '-x'", Subject::Options},
        {{"-cx", "1"}, "unknown option '-x'", Subject::Options},
        {{"--count=1", "1"}, "option '--count' takes no value", Subject::Options},
        // A start of several names is none of them, and the message names them all, as getopt_long's.
        {{"--b", "10", "1"}, "option '--b' is ambiguous; possibilities: '--bound' '--bits'", Subject::Options},
        {{"--jo", "3", "1"}, "option '--jo' is ambiguous; possibilities: '--jobs' '--join'", Subject::Options},
        {{"--n=3:4", "1"}, "option '--n' is ambiguous; possibilities: '--numerators' '--no-progress'",
         Subject::Options},
        {{"--=5", "1"}, "unknown option '--'", Subject::Options},
        {{"--bounds", "10", "1"}, "unknown option '--bounds'", Subject::Options},
        {{"--co=1", "1"}, "option '--count' takes no value", Subject::Options},
        {{"1", "--bo"}, "option '--bound' needs a value", Subject::Bound},
        {{"1", "-b"}, "option '-b' needs a value", Subject::Bound},
        {{"1", "--numerators"}, "option '--numerators' needs a value", Subject::Numerators},
        {{"-b", "0", "1"}, "invalid bound '0': out of range: must be from 1 to 9007199254740991", Subject::Bound},
        {{"-b", "x", "1"}, "invalid bound 'x': must be a whole number from 1 to 9007199254740991", Subject::Bound},
        {{"-b", "+5", "1"}, "invalid bound '+5': must be a whole number from 1 to 9007199254740991", Subject::Bound},
        {{"-b", "9007199254740992", "1"}, "invalid bound '9007199254740992': out of range: must be from 1 to 9007199254740991",
         Subject::Bound},
        {{"--exhaustive", "-b", "2147483648", "1"},
         "invalid bound '2147483648': out of range for --exhaustive: must be from 1 to 2147483647, as the kernels "
         "count in 32 bits",
         Subject::Bound},
        {{"--kernel", "scalar", "-b", "2147483648", "1"}, "out of range for --kernel", Subject::Bound},
        {{"-n", "5", "1"}, "invalid numerators '5': must be FIRST:LAST, two whole numbers", Subject::Numerators},
        {{"-n", "1:9223372036854775808", "1"},
         "invalid numerators '1:9223372036854775808': out of range: FIRST and LAST must be from "
         "-9223372036854775808 to 9223372036854775807",
         Subject::Numerators},
        {{"-j", "4097", "1"}, "invalid jobs '4097': out of range: must be from 1 to 4096", Subject::Jobs},
        {{"--kernel", "none", "1"}, "invalid kernel 'none': this CPU runs", Subject::Kernel},
        {{"--kernel", "scalar", "-b", "5", "1"}, "", Subject::Options}, // valid: scalar covers every bound
        {{"--kernel", "scalar", "-b", "2147483647", "1"}, "", Subject::Options},
        {{"1/0"}, "invalid value '1/0': the denominator must be a whole number from 1 to 9007199254740991",
         Subject::Value},
        {{"0/1"}, "invalid value '0/1': the numerator must be a whole number from 1 to 9007199254740991",
         Subject::Value},
        {{"0"}, "invalid value '0': it is zero; the value must be positive and finite", Subject::Value},
        {{"-0.5"}, "invalid value '-0.5': the value must be positive", Subject::Value},
        {{"-.5"}, "invalid value '-.5': the value must be positive", Subject::Value},
        {{"-"}, "invalid value '-': the value must be positive", Subject::Value}, // a value, not an option
        {{"1,5"}, "invalid value '1,5': expected P/Q, a decimal or a hexadecimal number", Subject::Value},
        {{"--bits", "7F800000"}, "invalid value '7F800000': the bit pattern is infinite", Subject::Value},
        {{"--bits", "123456789"}, "invalid value '123456789': --bits takes a binary32 bit pattern", Subject::Value},
        {{"1e39"}, "invalid value '1e39': too large for binary32", Subject::Value},
        {{"1e-46"}, "invalid value '1e-46': rounds to zero in binary32", Subject::Value},
        {{std::string("1") + std::string(400, '0') + "e-10"}, "too large for binary32", Subject::Value},
        {{std::string("0.") + std::string(400, '0') + "1e300"}, "rounds to zero in binary32", Subject::Value},
        {{"1e-99999999999999999999"}, "rounds to zero in binary32", Subject::Value},
        {{"0x1p-99999999999999999999"}, "rounds to zero in binary32", Subject::Value},
        {{"0x8p125"}, "too large for binary32", Subject::Value},
        {{"0x0.01p-160"}, "rounds to zero in binary32", Subject::Value},
        // Each format's own range, widths and names.
        {{"-f", "nope", "1"}, "invalid format 'nope': must be binary16 (half), bfloat16, binary32", Subject::Format},
        // 65520 lies halfway between binary16's largest finite value, 65504, and 2^16, where the
        // next would be, and ties to the even one: infinity.
        {{"-f", "binary16", "-b", "65520", "1"},
         "invalid bound '65520': out of range for binary16: must be from 1 to 65519, as 65520 and above round to "
         "infinity",
         Subject::Bound},
        {{"-b", "65520", "-f", "half", "1"}, "out of range for binary16", Subject::Bound},
        {{"-f", "binary16", "-b", "65519", "1"}, "", Subject::Options},
        {{"-f", "binary16", "65520/3"}, "the numerator must be a whole number from 1 to 65519 in binary16",
         Subject::Value},
        {{"-f", "binary16", "3/65520"}, "the denominator must be a whole number from 1 to 65519", Subject::Value},
        {{"-f", "binary16", "65520"}, "too large for binary16", Subject::Value},
        {{"-f", "binary16", "1e-8"}, "rounds to zero in binary16", Subject::Value},
        {{"-f", "bfloat16", "3.4e38"}, "too large for bfloat16", Subject::Value},
        {{"-f", "binary64", "1e309"}, "too large for binary64", Subject::Value},
        {{"-f", "binary64", "1e-325"}, "rounds to zero in binary64", Subject::Value},
        {{"-f", "binary16", "--bits", "12345"},
         "invalid value '12345': --bits takes a binary16 bit pattern, four hexadecimal digits", Subject::Value},
        {{"-f", "binary64", "--bits", "10000000000000000"}, "a binary64 bit pattern, sixteen hexadecimal digits",
         Subject::Value},
        // Every digit of the width: another format's pattern is not taken for a value of this one.
        {{"-f", "binary64", "--describe", "--bits", "0x3FF00000"},
         "invalid value '0x3FF00000': --bits takes a binary64 bit pattern, sixteen hexadecimal digits; eight are "
         "binary32's width",
         Subject::Value},
        {{"-f", "binary32", "--bits", "3C00"},
         "--bits takes a binary32 bit pattern, eight hexadecimal digits; four are binary16's and bfloat16's width",
         Subject::Value},
        {{"-f", "binary16", "--bits", "3F800000"}, "four hexadecimal digits; eight are binary32's width", Subject::Value},
        {{"--bits", "3F8"}, "--bits takes a binary32 bit pattern, eight hexadecimal digits", Subject::Value},
        {{"--bits", "0x"}, "--bits takes a binary32 bit pattern, eight hexadecimal digits", Subject::Value},
        {{"-f", "bfloat16", "--bits", "3f80"}, "", Subject::Options},
        {{"-f", "binary64", "--bits", "0000000000000001"}, "", Subject::Options},
        {{"-f", "binary16", "--bits", "7C00"}, "the bit pattern is infinite", Subject::Value},
        {{"-f", "binary16", "--bits", "8001"}, "the bit pattern is negative", Subject::Value},
        {{"-f", "binary64", "--bits", "7FF8000000000000"}, "the bit pattern is not a number", Subject::Value},
        {{"-f", "binary16", "--kernel", "avx2-screen", "1"}, "invalid kernel 'avx2-screen'", Subject::Kernel},
        // Hexadecimal digits are powers of 16: 16^100 * 2^-200 is 2^200, 16^-101 * 2^200 is 2^-204.
        {{std::string("0x1") + std::string(100, '0') + "p-200"}, "too large for binary32", Subject::Value},
        {{std::string("0x0.") + std::string(100, '0') + "1p200"}, "rounds to zero in binary32", Subject::Value},
    };
    for (const Case &c : cases) {
        std::string words;
        for (const std::string &word : c.words)
            words += " [" + word + "]";
        const Parsed parsed = parse(c.words);
        if (c.message.empty()) {
            EXPECT_TRUE(parsed.valid) << words << ": " << parsed.error;
            continue;
        }
        EXPECT_FALSE(parsed.valid) << words;
        EXPECT_NE(parsed.error.find(c.message), std::string::npos) << words << ": " << parsed.error;
        EXPECT_EQ(parsed.error.find('\n'), std::string::npos) << words;
        EXPECT_EQ(parsed.subject, c.subject) << words << ": " << parsed.error;
    }
}

// A number is rounded to the format once: where its binary64 value is a tie of the format and the
// number itself is not, it rounds to the side it lies on, and only an exact tie goes to the even
// value; P/Q is the format's quotient of the two. The bits expected are the formats' own.
TEST(Question, RoundsAValueToItsFormatOnce)
{
    struct Case {
        Format format;
        const char *text;
        uint64_t bits;
    };
    const Case cases[] = {
        {Format::Binary16, "1", 0x3C00},
        {Format::Binary16, "1/3", 0x3555},
        {Format::Binary16, "1.00048828125", 0x3C00}, // 1 + 2^-11, halfway from 1 to 1 + 2^-10
        {Format::Binary16, "1.00048828125000000000000001", 0x3C01},
        {Format::Binary16, "1.00048828124999999999999999", 0x3C00},
        {Format::Binary16, "1.00146484375", 0x3C02},   // 1 + 3 * 2^-11, halfway from odd 0x3C01 up
        {Format::Binary16, "0x1.002p0", 0x3C00},
        {Format::Binary16, "0x1.00200000000000000001p0", 0x3C01},
        {Format::Binary16, "0x1.001fffffffffffffffffffp0", 0x3C00},
        {Format::Binary16, "65519.99999999999999999", 0x7BFF}, // below 65520, where infinity begins
        {Format::Binary16, "65504", 0x7BFF},
        {Format::Binary16, "6.103515625e-5", 0x0400},                    // 2^-14, the smallest normal
        {Format::Binary16, "5.9604644775390625e-8", 0x0001},             // 2^-24, the smallest subnormal
        {Format::Binary16, "2.98023223876953125000000001e-8", 0x0001},   // just past half of it
        {Format::Binary16, "1/65519", 0x0100},                           // a subnormal quotient
        {Format::Bfloat16, "1/3", 0x3EAB},
        {Format::Bfloat16, "1.00390625", 0x3F80}, // 1 + 2^-8, halfway
        {Format::Bfloat16, "1.0039062500000000000000001", 0x3F81},
        {Format::Bfloat16, "3.3895313892515355e38", 0x7F7F},
        {Format::Binary32, "0.1", 0x3DCCCCCD},
        {Format::Binary32, "14277/99938", 0x3E124985},
        {Format::Binary64, "0.1", 0x3FB999999999999A},
        {Format::Binary64, "1/3", 0x3FD5555555555555},
        {Format::Binary64, "4.9406564584124654e-324", 0x0000000000000001},
    };
    for (const Case &c : cases) {
        double value = 0;
        std::string error;
        ASSERT_TRUE(parse_value(c.text, false, c.format, value, error)) << c.text << ": " << error;
        EXPECT_EQ(format_bits(c.format, value), c.bits) << format_info(c.format).name << " " << c.text;
    }
    for (const char *tie : {"2.98023223876953125e-8", "65520", "65520.00000000000000001"}) {
        double value = 0;
        std::string error;
        EXPECT_FALSE(parse_value(tie, false, Format::Binary16, value, error)) << tie;
    }
}

// What is echoed in a message is one line with nothing a terminal acts on: every byte that is not
// printable ASCII nor part of a UTF-8 character (C1 controls count as not) is a C escape.
TEST(Question, QuotesWhatItEchoesOnOneInertLine)
{
    const std::pair<std::string, std::string> cases[] = {
        {"1/3", "'1/3'"},
        {"a b", "'a b'"},
        {"x\x1b]0;pwned\a", "'x\\033]0;pwned\\a'"},
        {"1\n2\r\t", "'1\\n2\\r\\t'"},
        {"a\\b", "'a\\\\b'"},
        {std::string("n\0l", 3), "'n\\000l'"},
        {"\x7f", "'\\177'"},
        {"na\xc3\xafve \xe2\x82\xac \xf0\x9f\x98\x80", "'na\xc3\xafve \xe2\x82\xac \xf0\x9f\x98\x80'"},
        {"\xc2\x9b" "31m", "'\\302\\23331m'"},      // CSI as a C1 control
        {"\xff\xc3", "'\\377\\303'"},              // not UTF-8, and a sequence cut short
        {"\xc0\xaf", "'\\300\\257'"},              // an overlong encoding of '/'
        {"\xed\xa0\x80", "'\\355\\240\\200'"},     // a surrogate
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(quoted(text), expected) << expected;
}

// A word is printed so that a shell reads back the same word, and a program's name as its first
// word runs that program: quoted where it would read as an assignment or an option, and on one line.
TEST(Question, WritesShellWordsThatReadBackAsThemselves)
{
    const std::string words[] = {"float-fractions", "./float-fractions", "/usr/bin/float-fractions", "1/3",
                                 "0x1.24930ap-3", "it's", "a b", "X=1", "-x", "$HOME", "`id`", "a;b", "*", "~",
                                 "na\xc3\xafve", "\xe9t\xe9", "tab\there", "new\nline", "back\\slash'",
                                 std::string("nul\0", 4).substr(0, 3) + "\x01", "-tab\t", "\t-", "100%\t%s",
                                 "it's\t\\n", "\x1b[31m", "line\n", "\n\n"};
    for (const std::string &word : words) {
        const std::string written = shell_word(word);
        EXPECT_EQ(shell_words(written), std::vector<std::string>{word}) << written;
        EXPECT_EQ(written.find_first_of("\n\r\x1b"), std::string::npos) << written;
    }
    for (const char *plain : {"float-fractions", "/usr/bin/float-fractions", "1/3", "0x1.24930ap-3"})
        EXPECT_EQ(shell_word(plain), plain);
    for (const char *first_word : {"X=1", "-x", "a=b/c"})
        EXPECT_EQ(shell_word(first_word).front(), '\'') << first_word;
}

// The resume command, read back by the shell and the parser, asks the same question for the range
// left; it keeps every option that changes the lines and no other.
TEST(Question, ResumeCommandAsksTheSameQuestionForTheRest)
{
    const std::vector<std::vector<std::string>> questions = {
        {"1/3"},
        {"-c", "--lowest-terms", "-b", "5000", "-n", "9:4000", "-j", "3", "--no-progress", "0.1"},
        {"--bits", "-b", "2147483647", "3E124985"},
        {"--kernel", "scalar", "--count", "--", "0x1p-3"},
        {"-f", "half", "-c", "1/3"},
        {"--format=DOUBLE", "--bits", "3FB999999999999A"},
    };
    for (const std::vector<std::string> &words : questions) {
        const Parsed asked = parse(words);
        ASSERT_TRUE(asked.valid) << asked.error;
        const std::string command = resume_command("/opt/it's/float-fractions", asked.question).with(17, 2147483647);
        std::vector<std::string> read = shell_words(command);
        ASSERT_FALSE(read.empty());
        EXPECT_EQ(read[0], "/opt/it's/float-fractions");
        read.erase(read.begin());
        const Parsed resumed = parse(read);
        ASSERT_TRUE(resumed.valid) << command << ": " << resumed.error;
        const Question &a = asked.question, &r = resumed.question;
        EXPECT_EQ(r.value, a.value) << command;
        EXPECT_EQ(r.format, a.format) << command;
        EXPECT_EQ(r.value_text, a.value_text) << command;
        EXPECT_EQ(r.bits, a.bits) << command;
        EXPECT_EQ(r.bound, a.bound) << command;
        EXPECT_EQ(r.count, a.count) << command;
        EXPECT_EQ(r.lowest_terms, a.lowest_terms) << command;
        EXPECT_EQ(r.first_numerator, 17) << command;
        EXPECT_EQ(r.last_numerator, 2147483647) << command;
        // Threads, progress and the kernel change no line, so the resumed search chooses its own.
        EXPECT_EQ(r.threads, 0) << command;
        EXPECT_EQ(r.progress, Progress::Auto) << command;
        EXPECT_EQ(r.kernel, nullptr) << command;
    }
}

// --help lists every option of the table, by each of its names and its value.
TEST(Question, HelpListsEveryOption)
{
    const std::string help = usage_text();
    for (const Option &option : options()) {
        std::string names = option.letter != 0 ? std::string("-") + option.letter + ", " : "";
        names += std::string("--") + option.name;
        if (option.value_name != nullptr)
            names += std::string(" ") + option.value_name;
        const size_t at = help.find("  " + names);
        ASSERT_NE(at, std::string::npos) << names;
        EXPECT_TRUE(help[at + 2 + names.size()] == ' ' || help[at + 2 + names.size()] == '\n') << names;
        EXPECT_EQ(option.changes_lines, option.written != nullptr) << names;
    }
#if defined(MANUAL_PAGE)
    // And so does the manual page.
    std::ifstream page(MANUAL_PAGE);
    std::stringstream text;
    text << page.rdbuf();
    for (const Option &option : options()) {
        std::string name;
        for (const char c : std::string(option.name))
            name += c == '-' ? std::string("\\-") : std::string(1, c);
        EXPECT_NE(text.str().find("Fl \\-" + name), std::string::npos) << option.name;
    }
#endif
}

// Chunks cover the numerators exactly, in order, none larger than the largest; the first is small
// enough to come within about a second on one worker (2^33 pairs, or one vector or one row), and
// they grow to the size that keeps every worker busy; for the screens, whole vectors but the last.
// By rows ("rows", no kernel) a numerator costs a row's divisions, and a chunk keeps at most 2048.
TEST(Question, ChunksCoverTheNumeratorsAndTheFirstComesSoon)
{
    struct Case {
        const char *kernel;
        int64_t bound, first, last;
        int workers;
    };
    const Case cases[] = {
        {"sse2-screen", 100000, 1, 100000, 1},        {"sse2-screen", 100000, 1, 100000, 15},
        {"sse2-screen", 16777216, 1, 16777216, 8},    {"sse2-screen", 16777216, 16777000, 16777216, 64},
        {"sse2-screen", 4194304, 5, 70000, 3},        {"sse2-screen", 131072, 1, 7, 4096},
        {"scalar", 2147483647, 2147483000, 2147483647, 7}, {"scalar", 2147483647, 1, 2147483647, 2},
        {"scalar", 30000000, 1, 40, 1},               {"scalar", 1, 1, 1, 1},
        {"rows", 100000, 1, 100000, 1},               {"rows", 9007199254740991, 9007199254000000, 9007199254740991, 15},
        {"rows", 9007199254740991, 9007199254740000, 9007199254740991, 4096},
    };
    for (const Case &c : cases) {
        Question question;
        question.bound = c.bound;
        question.exhaustive = std::string(c.kernel) != "rows";
        if (question.exhaustive) {
            question.kernel = find_search_kernel(c.kernel);
            if (question.kernel == nullptr)
                question.kernel = find_search_kernel("scalar");
        }
        const Chunks chunks = chunk_numerators(question, Numerators{c.first, c.last}, c.workers);
        const std::string name = std::string(c.kernel) + " at " + std::to_string(c.bound) + " from " +
                                 std::to_string(c.first) + " to " + std::to_string(c.last);
        ASSERT_EQ(chunks.first(0), c.first) << name;
        const bool screens = question.exhaustive && question.kernel->screens && c.bound <= question.kernel->max_bound;
        const int64_t first_size = chunks.first(1) - chunks.first(0);
        const double first_pairs = screens ? 0x1p33 : 0x1p30;
        EXPECT_TRUE(static_cast<double>(first_size) * numerator_cost(question) <= first_pairs ||
                    first_size == (screens ? 32 : 1) ||
                    chunks.first(1) == int64_t{c.last} + 1)
            << name;
        int64_t index = 0, biggest = 0;
        for (int64_t start = chunks.first(0); start <= c.last; ++index) {
            const int64_t next = chunks.first(index + 1);
            ASSERT_GT(next, start) << name << ", chunk " << index;
            ASSERT_LE(next, int64_t{c.last} + 1) << name;
            if (screens && next <= c.last) {
                EXPECT_EQ((next - start) % 32, 0) << name << ", chunk " << index;
            }
            EXPECT_LE(next - start, chunks.largest) << name;
            EXPECT_LE(chunks.largest, question.exhaustive ? 16384 : 2048) << name;
            biggest = std::max(biggest, next - start);
            start = next;
        }
        EXPECT_EQ(chunks.first(index + 5), int64_t{c.last} + 1) << name;
        // Enough chunks for every worker where there are enough numerators for them.
        if (int64_t{c.last} - c.first + 1 >= int64_t{c.workers} * (screens ? 1024 : 1)) {
            EXPECT_GE(index, c.workers) << name;
        }
        EXPECT_GE(biggest, std::min<int64_t>(chunks.largest, int64_t{c.last} - c.first + 1) / 2) << name;
    }
}

TEST(Question, ClipsTheNumeratorsToTheBound)
{
    struct Case {
        int64_t first, last;
        int32_t bound;
        Numerators clipped;
    };
    for (const Case &c : {Case{1, INT32_MAX, 100, {1, 100}}, Case{-5, 3, 10, {1, 3}}, Case{5, 3, 10, {5, 3}},
                          Case{2000, 3000, 1000, {2000, 1000}}, Case{INT32_MIN, INT32_MAX, INT32_MAX, {1, INT32_MAX}}}) {
        Question question;
        question.first_numerator = c.first;
        question.last_numerator = c.last;
        question.bound = c.bound;
        const Numerators numerators = searched_numerators(question);
        EXPECT_EQ(numerators.first, c.clipped.first);
        EXPECT_EQ(numerators.last, c.clipped.last);
        EXPECT_EQ(numerators.size(), std::max<int64_t>(0, int64_t{c.clipped.last} - c.clipped.first + 1));
    }
}

TEST(Question, PrintsLinesAsPrintfDoes)
{
    Question question;
    std::string lines;
    append_line(lines, 2147483647, 1);
    append_line(lines, 14277, 99938);
    EXPECT_EQ(lines, "2147483647 1\n14277 99938\n");
    EXPECT_TRUE(prints(question, 2, 4));
    question.lowest_terms = true;
    EXPECT_FALSE(prints(question, 2, 4));
    EXPECT_TRUE(prints(question, 2147483647, 2147483646));
}

TEST(Question, WeighsARowsLinesAsTheyAreWritten)
{
    // Rows across the decimal lengths of their numerators and denominators, up to 2^53 - 1, and none.
    const struct {
        int64_t numerator;
        Denominators denominators;
    } rows[] = {
        {1, {1, 9}},
        {9, {9, 10}},
        {10, {1, 1}},
        {99, {95, 105}},
        {100, {999, 1001}},
        {12345, {999990, 1000010}},
        {7, {1, 20000}},
        {999999999999999, {999999999999950, 1000000000000050}},
        {kLargestBound, {kLargestBound - 100, kLargestBound}},
        {5, {7, 6}},
    };
    for (const auto &row : rows) {
        std::string lines;
        for (int64_t j = row.denominators.first; j <= row.denominators.last; ++j)
            append_line(lines, row.numerator, j);
        EXPECT_EQ(row_line_bytes(row.numerator, row.denominators), static_cast<int64_t>(lines.size()))
            << row.numerator << ": " << row.denominators.first << " .. " << row.denominators.last;
    }
    // Every denominator up to 2^53 - 1, by the decimal lengths' blocks: 9 of one digit, 90 of two,
    // and so on, each line with the numerator's 16 digits and 2 bytes more.
    int64_t digits = 0;
    int64_t length = 1;
    for (int64_t block = 1; block <= kLargestBound; block *= 10, ++length)
        digits += (std::min(block * 10 - 1, kLargestBound) - block + 1) * length;
    EXPECT_EQ(row_line_bytes(kLargestBound, {1, kLargestBound}), kLargestBound * 18 + digits);
}
