// The WebAssembly module's C interface, for the page and its workers: float-fractions' question,
// checked as the command checks it, described as --describe describes it, and searched a range of
// numerators at a time into lines that are the command's bytes. One question at a time: a worker
// parses it once, then searches its chunks.
//
// The calls, each exported under its name:
//   char *ff_input(int32_t size)   room for size bytes of input, valid until the next call of it;
//                                  null, with a message as the output, where size is negative or
//                                  the memory cannot grow that far
//   int32_t ff_parse(int32_t size) takes the first size bytes of the input as the command's
//                                  arguments, each ended by a NUL byte; 0 when they are valid, else
//                                  2, with the command's message as the output
//   int32_t ff_quote(int32_t size) the first size bytes of the input, one word, quoted on one line as
//                                  the command's messages echo what was typed, as the output
//   int32_t ff_subject()           what the last message of ff_parse is about: 0 the value, 1 the
//                                  bound, 2 the numerators, 3 the jobs, 4 the kernel, 5 an option,
//                                  6 the format
//   double ff_value(), ff_bound(), ff_first(), ff_last(), int32_t ff_jobs(), ff_lowest_terms()
//                                  the question parsed: the value (exactly, in a double), the bound,
//                                  the numerators clipped to 1 .. bound (first > last when none are
//                                  left), the jobs asked for (0 when not), and 1 where
//                                  --lowest-terms was given; the bound and the numerators are
//                                  integers up to 2^53 - 1, which a double holds exactly
//   int32_t ff_format_name()       the question's format, as --format names it, as the output
//   int32_t ff_format_precision(), ff_format_min_exponent()
//                                  its significand's bits, the hidden one included, and the
//                                  exponent of its smallest normal value
//   double ff_simplest_max_term()  the largest term the simplest fraction may have in the format,
//                                  up to which every integer is exact in it (2^24 in binary32)
//   int32_t ff_describe()          the value's description as the output (what --describe prints)
//   int32_t ff_simplest()          1, with the value's simplest fraction, P/Q, as the output; 0, with
//                                  no output, where no fraction whose terms the format holds exactly
//                                  (up to ff_simplest_max_term()) has it
//   int32_t ff_resume(double first, double last)
//                                  the command that searches those numerators of the question, as
//                                  float-fractions prints it when interrupted, as the output
//   int32_t ff_chunks(int32_t workers)
//                                  cuts the question's numerators into chunks for so many workers,
//                                  at least 1
//   double ff_chunk_first(double index)
//                                  the first numerator of that chunk, or ff_last() + 1 past the last
//   double ff_search(double first, double last)
//                                  searches those numerators of the question (within the range
//                                  parsed) against every denominator, the lines as the output, and
//                                  returns the last numerator searched, or the one before the
//                                  first where none of them is in the range parsed: by rows, or
//                                  with --exhaustive or --kernel every pair by the kernels
//   double ff_row(double numerator)
//                                  the first of the numerator's matching denominators, the interval
//                                  the search by rows finds; its last by ff_row_last(). The first
//                                  is above the last where the numerator has none
//   double ff_matches()            the lines of the last search
//   const char *ff_output(), int32_t ff_output_size()
//                                  the output of the last call, UTF-8, not ended by a NUL
// The numerators and indexes given are whole numbers. Anything can call these, the page's console
// too: a call whose arguments are not what it takes, or that needs a question where the last
// ff_parse refused its words, changes nothing and answers 2 (ff_search, ff_row and ff_chunk_first
// -1, ff_input null) with the reason as the output, instead of trapping, which would leave the
// instance broken for every call after it.
// A search runs to its end: the page stops one by ending its worker, and a chunk cut short that
// way is not reported, as the command reports no numerator it did not search to the end.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "question.h"
#include "quotient_search.h"
#include "row_search.h"
#include "value_description.h"

#define EXPORT(name) extern "C" __attribute__((export_name(#name)))

namespace {

// The input, in memory of malloc's, so that room the memory cannot grow for is refused rather
// than ending the instance as a failed operator new does here, with no exceptions.
char *input = nullptr;
size_t input_size = 0;
std::string output;
Question question;
// Whether the last ff_parse took its words: the calls about the question need one.
bool asked = false;
Subject subject = Subject::Value;
Chunks chunks{};
bool chunked = false; // chunks cut for the question parsed last
double matches = 0;
Denominators row{1, 0};

constexpr int32_t kRefused = 2;

void append_match(void *, int32_t numerator, int32_t denominator)
{
    if (!prints(question, numerator, denominator))
        return;
    ++matches;
    append_line(output, numerator, denominator);
}

void append_run(void *, const RowRun &run)
{
    for (int64_t numerator = run.first_numerator; numerator <= run.last_numerator; ++numerator)
        for (int64_t j = run.denominators.first; j <= run.denominators.last; ++j)
            if (prints(question, numerator, j)) {
                ++matches;
                append_line(output, numerator, j);
            }
}

// The answer to a call that cannot be answered: why, as the output, naming the call.
int32_t refuse(const std::string &why)
{
    output = why;
    return kRefused;
}

// A size of input a call is given, refused where it is not within the input.
bool refused_size(const char *call, int32_t size)
{
    if (size >= 0 && static_cast<size_t>(size) <= input_size)
        return false;
    refuse(std::string(call) + "(" + std::to_string(size) + "): the input has " + std::to_string(input_size) +
           " bytes, the size given to ff_input");
    return true;
}

// A call about the question, refused where there is none.
bool refused_without_question(const char *call)
{
    if (asked)
        return false;
    refuse(std::string(call) + ": no question is parsed (ff_parse refused the last words it was given, or was not called)");
    return true;
}

// A number a call is given as a numerator, an index or an end of a range, as an integer: refused
// where it is no whole number a double holds exactly (a cast of NaN, or past int64_t, is undefined).
bool refused_number(const char *call, double number, int64_t &whole)
{
    if (std::isfinite(number) && std::trunc(number) == number && std::fabs(number) <= 0x1p53) {
        whole = static_cast<int64_t>(number);
        return false;
    }
    refuse(std::string(call) + ": " + (std::isnan(number) ? std::string("NaN") : std::to_string(number)) +
           " is not a whole number from -2^53 to 2^53");
    return true;
}

} // namespace

EXPORT(ff_input) char *ff_input(int32_t size)
{
    if (size < 0) {
        refuse("ff_input(" + std::to_string(size) + "): a size is from 0 up");
        return nullptr;
    }
    // One byte more, so that no size asks malloc for none.
    char *room = static_cast<char *>(std::realloc(input, static_cast<size_t>(size) + 1));
    if (room == nullptr) {
        refuse("ff_input(" + std::to_string(size) + "): the memory cannot grow for so many bytes");
        return nullptr;
    }
    input = room;
    input_size = static_cast<size_t>(size);
    std::fill(input, input + input_size, '\0');
    return input;
}

EXPORT(ff_parse) int32_t ff_parse(int32_t size)
{
    asked = false;
    chunked = false;
    row = {1, 0};
    question = Question{};
    subject = Subject::Options;
    if (refused_size("ff_parse", size))
        return kRefused;
    const std::string_view given(input, static_cast<size_t>(size));
    std::vector<std::string> words;
    for (size_t start = 0; start < given.size();) {
        const size_t end = std::min(given.find('\0', start), given.size());
        words.emplace_back(given.substr(start, end - start));
        start = end + 1;
    }
    output.clear();
    if (!parse_question(words, question, output, &subject))
        return kRefused;
    asked = true;
    return 0;
}

EXPORT(ff_quote) int32_t ff_quote(int32_t size)
{
    if (refused_size("ff_quote", size))
        return kRefused;
    output = quoted(std::string(input, static_cast<size_t>(size)));
    return 0;
}

EXPORT(ff_subject) int32_t ff_subject()
{
    return static_cast<int32_t>(subject);
}

EXPORT(ff_value) double ff_value()
{
    return question.value;
}

EXPORT(ff_format_name) int32_t ff_format_name()
{
    output = format_info(question.format).name;
    return 0;
}

EXPORT(ff_format_precision) int32_t ff_format_precision()
{
    return format_info(question.format).precision;
}

EXPORT(ff_format_min_exponent) int32_t ff_format_min_exponent()
{
    return format_info(question.format).min_exponent;
}

EXPORT(ff_simplest_max_term) double ff_simplest_max_term()
{
    return static_cast<double>(simplest_fraction_max_term(question.format));
}

EXPORT(ff_bound) double ff_bound()
{
    return static_cast<double>(question.bound);
}

EXPORT(ff_first) double ff_first()
{
    return static_cast<double>(searched_numerators(question).first);
}

EXPORT(ff_last) double ff_last()
{
    return static_cast<double>(searched_numerators(question).last);
}

EXPORT(ff_jobs) int32_t ff_jobs()
{
    return question.threads;
}

EXPORT(ff_lowest_terms) int32_t ff_lowest_terms()
{
    return question.lowest_terms ? 1 : 0;
}

EXPORT(ff_describe) int32_t ff_describe()
{
    if (refused_without_question("ff_describe"))
        return kRefused;
    output = describe_value(question.format, question.value);
    return 0;
}

EXPORT(ff_simplest) int32_t ff_simplest()
{
    if (refused_without_question("ff_simplest"))
        return kRefused;
    Fraction simplest;
    output.clear();
    if (!simplest_fraction(question.format, question.value, simplest))
        return 0;
    output = std::to_string(simplest.numerator) + "/" + std::to_string(simplest.denominator);
    return 1;
}

EXPORT(ff_resume) int32_t ff_resume(double first, double last)
{
    int64_t from = 0, to = 0;
    if (refused_without_question("ff_resume") || refused_number("ff_resume", first, from) ||
        refused_number("ff_resume", last, to))
        return kRefused;
    output = resume_command("float-fractions", question).with(from, to);
    return 0;
}

EXPORT(ff_chunks) int32_t ff_chunks(int32_t workers)
{
    chunked = false;
    if (refused_without_question("ff_chunks"))
        return kRefused;
    if (workers < 1)
        return refuse("ff_chunks(" + std::to_string(workers) + "): the workers are at least 1");
    chunks = chunk_numerators(question, searched_numerators(question), workers);
    chunked = true;
    return 0;
}

EXPORT(ff_chunk_first) double ff_chunk_first(double index)
{
    if (!chunked) {
        refuse("ff_chunk_first: no chunks are cut for the question (ff_chunks was not called since ff_parse)");
        return -1;
    }
    int64_t whole = 0;
    if (refused_number("ff_chunk_first", index, whole))
        return -1;
    // Before the first chunk, the first; past the last, its end.
    return static_cast<double>(chunks.first(std::max<int64_t>(whole, 0)));
}

EXPORT(ff_search) double ff_search(double first, double last)
{
    output.clear();
    matches = 0;
    int64_t asked_first = 0, asked_last = 0;
    if (refused_without_question("ff_search") || refused_number("ff_search", first, asked_first) ||
        refused_number("ff_search", last, asked_last))
        return -1;
    const Numerators numerators = searched_numerators(question);
    const int64_t from = std::max(asked_first, numerators.first);
    const int64_t to = std::min(asked_last, numerators.last);
    if (from > to)
        return static_cast<double>(from - 1);
    if (question.exhaustive)
        return quotient_search_format(question.format, question.value, static_cast<int32_t>(question.bound),
                                      static_cast<int32_t>(from), static_cast<int32_t>(to), append_match, nullptr,
                                      &exhaustive_kernel(question));
    return static_cast<double>(
        search_rows(question.format, question.value, question.bound, from, to, append_run, nullptr));
}

EXPORT(ff_row) double ff_row(double numerator)
{
    row = {1, 0};
    int64_t whole = 0;
    if (refused_without_question("ff_row") || refused_number("ff_row", numerator, whole))
        return -1;
    if (whole < 1 || whole > question.bound) {
        refuse("ff_row: the numerator " + std::to_string(whole) + " is not from 1 to the bound, " +
               std::to_string(question.bound));
        return -1;
    }
    row = row_denominators(question.format, question.value, question.bound, whole);
    return static_cast<double>(row.first);
}

EXPORT(ff_row_last) double ff_row_last()
{
    return static_cast<double>(row.last);
}

EXPORT(ff_matches) double ff_matches()
{
    return matches;
}

EXPORT(ff_output) const char *ff_output()
{
    return output.data();
}

EXPORT(ff_output_size) int32_t ff_output_size()
{
    return static_cast<int32_t>(output.size());
}
