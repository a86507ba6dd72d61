// The question float-fractions and the page ask, in one place: the options as one table, the value
// and its forms, the numerators searched, the command that resumes a search, how a search is cut
// into chunks, and the line each match prints. Both front ends read words in and print what this
// returns; neither spells an option, a message or a quoting rule of its own.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "quotient_search.h"
#include "row_search.h"

enum class Progress { Auto, Shown, Hidden };

inline constexpr int64_t kDefaultBound = 100000;

// The largest bound --exhaustive takes: the kernels count in 32 bits.
inline constexpr int64_t kExhaustiveMaxBound = INT32_MAX;

struct Question {
    Format format = Format::Binary32;
    double value = 0;       // VALUE's value in the format, which a double holds exactly
    std::string value_text; // VALUE as it was given
    bool bits = false;      // --bits: value_text is a bit pattern
    // 100000, or where the format holds no such integer (binary16) its largest bound, unless given.
    int64_t bound = kDefaultBound;
    bool bound_given = false;
    int64_t first_numerator = 1, last_numerator = INT64_MAX; // as given, before clipping to 1 .. bound
    // Every pair tested by the kernels (--exhaustive, or --kernel), rather than each row's ends.
    bool exhaustive = false;
    int threads = 0;                                         // 0: one for each CPU the process may use
    bool count = false;
    bool lowest_terms = false; // only the pairs with gcd(i, j) = 1
    bool describe = false;     // describe the value instead of searching
    bool record = false;       // --record: a complete search ends with its record, for --join
    bool join = false;         // --join: check the pieces and join them instead of searching
    std::vector<std::string> pieces; // with --join, the operands after VALUE
    std::string output;              // --output: where --join writes the answer
    Progress progress = Progress::Auto;
    const SearchKernel *kernel = nullptr; // null: the fastest this CPU runs for the bound
    std::string kernel_name;              // --kernel as given, found for the format once it is known
    bool help = false, version = false;
};

// The largest --jobs.
inline constexpr int kMostThreads = 4096;

// What a message is about, so that a page can show it beside the field it names.
enum class Subject { Value, Bound, Numerators, Jobs, Kernel, Options, Format };

// One option of the command: what the parser, the help and the resume command all read. A new
// option is one row of the table and its documentation (the manual page and the README).
struct Option {
    char letter;      // its short form, or 0 where it has none
    const char *name; // its long form, without the dashes
    const char *value_name; // what its value is called in the help, or null where it takes none
    // Whether the command that resumes a search keeps it: it changes the lines printed, or, for
    // --exhaustive, how they are found.
    bool changes_lines;
    // Sets it in the question from its value; false with the reason in error where the value is
    // not valid.
    bool (*apply)(Question &question, const std::string &value, std::string &error);
    // The option as the resume command writes it back, from the question (" --bound 100000"), or
    // empty where it was not given; for --numerators, the range left, FIRST:LAST. Null where
    // changes_lines is false.
    std::string (*written)(const Question &question, const std::string &range);
    const char *help; // its lines in --help, after the names; '\n' between lines
    Subject subject;
};

// Every option, in the order --help lists them.
std::span<const Option> options();

// The arguments, or the one-line reason they are not valid, naming the argument ("invalid bound
// '0': out of range: must be from 1 to 9007199254740991"), in error. Options are taken as getopt_long
// takes them: short ones bundled (-cb 100, -cj4), a value attached or in the next word, long ones
// with --name=value or --name value, or by any start of the name that no other name has (--bou),
// one that several have refused with their names, and "--" ending them. subject, where given, is
// what the message is about.
bool parse_question(const std::vector<std::string> &words, Question &question, std::string &error,
                    Subject *subject = nullptr);

// The value in the format a VALUE operand stands for (P/Q, a decimal or hexadecimal number), or the
// reason it is not valid; bits, when --bits was given. A number is rounded to the format once,
// exactly, never through another format.
bool parse_value(const std::string &text, bool bits, Format format, double &value, std::string &error);

// The text of --help.
std::string usage_text();

// The numerators searched: those asked for, clipped to 1 .. bound; first > last where none are.
struct Numerators {
    int64_t first, last;
    bool empty() const { return first > last; }
    int64_t size() const { return empty() ? 0 : last - first + 1; }
};
Numerators searched_numerators(const Question &question);

// text in quotes for a message, on one line and inert: a control character, a backslash or a byte
// that is not UTF-8 is written as a C escape ('a\nb', 'x\033]0;\a'), as GNU tools quote what they
// echo, so that nothing typed can end the line or reach the terminal as a command.
std::string quoted(const std::string &text);

// A word as a POSIX shell (bash, dash, zsh) takes it back, as it is where no character of it means
// anything to the shell, else in single quotes; a word with a control character in
// "$(printf '...')", which every one of them reads, and which keeps it on one line (one that ends
// with a newline, which that would drop, in $'...', which bash and zsh read). A word that would
// read as an assignment (NAME=...) or an option is quoted too, so that as a command's first word
// it runs the program it names.
std::string shell_word(const std::string &word);

// The command that searches the numerators first .. last of the question, as it would be pasted:
// the program as it was started, every option that changes the lines, the range and the value as
// given, each word quoted as the shell takes it back (on Windows, as cmd and PowerShell do). Made
// before a search, in the two parts around the range, so that it can be printed where memory has
// run out: before_range, FIRST:LAST, after_range.
struct ResumeCommand {
    std::string before_range, after_range;
    std::string with(int64_t first, int64_t last) const;
};
ResumeCommand resume_command(const std::string &program, const Question &question);

// How a search of the numerators is cut into chunks for workers: chunk k begins at first(k).
// The first chunks are small, so that the first lines come within about a second at any bound on
// one worker; they double up to the size that keeps every worker busy with several chunks and a
// stop or a progress line waiting for little. Where the range is small, one chunk a worker, of
// whole vectors of numerators for the screens (32 lanes at the widest) and of single numerators
// for the scalar loops, whose rows are long.
struct Chunks {
    int64_t first_numerator, last_numerator;
    int64_t smallest, largest; // numerators of the first chunk and of those after the growth
    // The first numerator of chunk index, or last_numerator + 1 past the last chunk.
    int64_t first(int64_t index) const;
};
Chunks chunk_numerators(const Question &question, Numerators numerators, int workers);

// What searching one numerator costs, in pairs tested or their like: the bound for the exhaustive
// search, a row's few dozen divisions by rows, or for a count in closed form nothing worth a chunk
// (0). The chunks, the command's and the page's alike, are sized by it, and a cost of 0 is
// counted at once.
double numerator_cost(const Question &question);

// The kernel an exhaustive search of the question runs: the one asked for, or the fastest this CPU
// runs for the bound.
const SearchKernel &exhaustive_kernel(const Question &question);

// Whether the question prints the match i j: every match, or with --lowest-terms those with
// gcd(i, j) = 1.
bool prints(const Question &question, int64_t numerator, int64_t denominator);

// Appends the line of a match, the bytes printf's "%d %d\n" gives, which quotient-search prints.
void append_line(std::string &lines, int64_t numerator, int64_t denominator);

// The bytes append_line writes for the numerator with each denominator of the row, from the row's
// ends alone: a row's lines are weighed before any is made, however many they are.
int64_t row_line_bytes(int64_t numerator, const Denominators &denominators);
