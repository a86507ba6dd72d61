// The WebAssembly module's C interface, for the page and its workers: float-fractions' question,
// checked as the command checks it, described as --describe describes it, and searched a range of
// numerators at a time into lines that are the command's bytes. One question at a time: a worker
// parses it once, then searches its chunks.
//
// The calls, each exported under its name:
//   char *ff_input(int32_t size)   room for size bytes of input, valid until the next call of it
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
//   int32_t ff_describe()          the value's description as the output (what --describe prints)
//   int32_t ff_simplest()          the value's simplest fraction, P/Q, as the output; 0, with no
//                                  output, where no fraction whose terms the format holds exactly
//                                  (up to 2^24 in binary32) has it
//   int32_t ff_resume(double first, double last)
//                                  the command that searches those numerators of the question, as
//                                  float-fractions prints it when interrupted, as the output
//   int32_t ff_chunks(int32_t workers)
//                                  cuts the question's numerators into chunks for so many workers
//   double ff_chunk_first(double index)
//                                  the first numerator of that chunk, or ff_last() + 1 past the last
//   double ff_search(double first, double last)
//                                  searches those numerators of the question (within the range
//                                  parsed) against every denominator, the lines as the output, and
//                                  returns the last numerator searched: by rows, or with
//                                  --exhaustive or --kernel every pair by the kernels
//   double ff_row(double numerator)
//                                  the first of the numerator's matching denominators, the interval
//                                  the search by rows finds; its last by ff_row_last(). The first
//                                  is above the last where the numerator has none
//   double ff_matches()            the lines of the last search
//   const char *ff_output(), int32_t ff_output_size()
//                                  the output of the last call, UTF-8, not ended by a NUL
// A search runs to its end: the page stops one by ending its worker, and a chunk cut short that
// way is not reported, as the command reports no numerator it did not search to the end.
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

std::string input, output;
Question question;
Subject subject = Subject::Value;
Chunks chunks{};
double matches = 0;
Denominators row{1, 0};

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

} // namespace

EXPORT(ff_input) char *ff_input(int32_t size)
{
    input.assign(static_cast<size_t>(size), '\0');
    return input.data();
}

EXPORT(ff_parse) int32_t ff_parse(int32_t size)
{
    std::vector<std::string> words;
    for (size_t start = 0; start < static_cast<size_t>(size);) {
        const size_t end = input.find('\0', start);
        words.push_back(input.substr(start, end - start));
        start = end == std::string::npos ? input.size() : end + 1;
    }
    question = Question{};
    output.clear();
    if (!parse_question(words, question, output, &subject))
        return 2;
    return 0;
}

EXPORT(ff_quote) int32_t ff_quote(int32_t size)
{
    output = quoted(input.substr(0, static_cast<size_t>(size)));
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
    output = describe_value(question.format, question.value);
    return 0;
}

EXPORT(ff_simplest) int32_t ff_simplest()
{
    Fraction simplest;
    output.clear();
    if (!simplest_fraction(question.format, question.value, simplest))
        return 0;
    output = std::to_string(simplest.numerator) + "/" + std::to_string(simplest.denominator);
    return 1;
}

EXPORT(ff_resume) int32_t ff_resume(double first, double last)
{
    output = resume_command("float-fractions", question).with(static_cast<int64_t>(first), static_cast<int64_t>(last));
    return 0;
}

EXPORT(ff_chunks) int32_t ff_chunks(int32_t workers)
{
    chunks = chunk_numerators(question, searched_numerators(question), workers);
    return 0;
}

EXPORT(ff_chunk_first) double ff_chunk_first(double index)
{
    return static_cast<double>(chunks.first(static_cast<int64_t>(index)));
}

EXPORT(ff_search) double ff_search(double first, double last)
{
    output.clear();
    matches = 0;
    const Numerators numerators = searched_numerators(question);
    const int64_t from = std::max(static_cast<int64_t>(first), numerators.first);
    const int64_t to = std::min(static_cast<int64_t>(last), numerators.last);
    if (question.exhaustive)
        return quotient_search_format(question.format, question.value, static_cast<int32_t>(question.bound),
                                      static_cast<int32_t>(from), static_cast<int32_t>(to), append_match, nullptr,
                                      &exhaustive_kernel(question));
    return static_cast<double>(
        search_rows(question.format, question.value, question.bound, from, to, append_run, nullptr));
}

EXPORT(ff_row) double ff_row(double numerator)
{
    row = row_denominators(question.format, question.value, question.bound, static_cast<int64_t>(numerator));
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
