// float-fractions: prints every fraction i/j, with i and j from 1 to a bound, whose IEEE 754
// quotient in a format (binary32, binary64, binary16 or bfloat16) is exactly a given value of it,
// one "i j" line each, in ascending order of i, then of j, searching with every CPU the process may
// use.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <thread>
#include <vector>

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <sched.h>
#include <unistd.h>
#endif

#include "parallel_search.h"
#include "pieces.h"
#include "question.h"
#include "value_description.h"
#include "write_errors.h"

#ifndef FLOAT_FRACTIONS_VERSION
#define FLOAT_FRACTIONS_VERSION "unknown"
#endif

namespace {

// Set by the signal handlers, read by the search every few milliseconds.
std::atomic<bool> stop_requested{false};
std::atomic<int> stop_signal{0};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "the signal handlers may touch only lock-free atomics");

#if defined(_WIN32)
// Ctrl-C and Ctrl-Break: the search stops, writes what it has, and says where to resume.
BOOL WINAPI on_console_control(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
        return FALSE;
    stop_signal = SIGINT;
    stop_requested = true;
    return TRUE;
}

void catch_interrupts()
{
    SetConsoleCtrlHandler(on_console_control, TRUE);
}

int available_cpus()
{
    DWORD_PTR process = 0, system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) == 0 || process == 0)
        return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    int cpus = 0;
    for (; process != 0; process &= process - 1)
        ++cpus;
    return cpus;
}

// A console, not merely a character device: _isatty says so of NUL too.
bool is_terminal(std::FILE *stream)
{
    DWORD mode = 0;
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}
#else
void on_signal(int signal)
{
    stop_signal = signal;
    stop_requested = true;
}

void catch_interrupts()
{
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a write that waits on a pipe nobody reads returns, and the search ends.
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
}

int available_cpus()
{
    cpu_set_t cpus;
    if (sched_getaffinity(0, sizeof cpus, &cpus) == 0 && CPU_COUNT(&cpus) > 0)
        return CPU_COUNT(&cpus);
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

bool is_terminal(std::FILE *stream)
{
    return isatty(fileno(stream)) != 0;
}
#endif

std::string duration(double seconds)
{
    const long long whole = static_cast<long long>(seconds + 0.5);
    char text[32];
    if (whole >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
    return text;
}

// The progress line on standard error, redrawn in place: percent done, pairs a second, time left.
struct ProgressLine {
    bool forced; // --progress: from the start, wherever standard error goes
    double numerators;
    double bound; // the pairs of a numerator
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    int drawn = 0; // the width of the line on the screen, 0 before the first

    void draw(double numerators_searched, bool last = false)
    {
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Unasked, only for a search that has taken a second and is not done.
        if (!forced && seconds < 1.0 && !last)
            return;
        const double done = numerators_searched / numerators;
        char line[160];
        const int width =
            std::snprintf(line, sizeof line, "float-fractions: %5.1f %%, %.3g pairs/s, %s left", 100.0 * done,
                          seconds > 0 ? numerators_searched * bound / seconds : 0.0,
                          done > 0 ? duration(seconds * (1 - done) / done).c_str() : "--:--");
        // Spaces over what a longer line before it left.
        std::fprintf(stderr, "\r%s%*s", line, std::max(drawn - width, 0), "");
        drawn = std::max(drawn, width);
        std::fflush(stderr);
    }

    // Gone from a terminal; elsewhere, where it cannot be taken back, drawn once more with where
    // the search ended (100 % when it is complete) and ended with a newline.
    void finish(bool terminal, double numerators_searched)
    {
        // Asked for, it is drawn at least once, however soon the search ended.
        if (drawn == 0 && !forced)
            return;
        if (drawn == 0)
            draw(numerators_searched, true);
        if (terminal) {
            std::fprintf(stderr, "\r%*s\r", drawn, "");
        } else {
            draw(numerators_searched, true);
            std::fputc('\n', stderr);
        }
        std::fflush(stderr);
    }
};

int usage_error(const std::string &message)
{
    std::fprintf(stderr, "float-fractions: %s\nTry 'float-fractions --help' for more information.\n",
                 message.c_str());
    return 2;
}

// Why the search ended early, what it wrote (with --count, how many matches those numerators
// have, which the resumed count adds to), and the command that searches the rest. The command was
// made before the search, so that this allocates nothing: memory may have run out.
void say_how_to_resume(const ResumeCommand &resume, const Question &question, const ParallelSearch &search,
                       const ParallelResult &result, const char *why)
{
    char matches[40];
    count_digits(result.matches, matches);
    if (result.last_written < search.numerators.first)
        std::fprintf(stderr, "float-fractions: %s before any numerator was searched; ", why);
    else if (question.count)
        std::fprintf(stderr,
                     "float-fractions: %s after the numerators %lld to %lld, which have %s matches (no count "
                     "printed: add them to the resumed count); ",
                     why, static_cast<long long>(search.numerators.first), static_cast<long long>(result.last_written),
                     matches);
    else
        std::fprintf(stderr, "float-fractions: %s after the numerators %lld to %lld; ", why,
                     static_cast<long long>(search.numerators.first), static_cast<long long>(result.last_written));
    std::fprintf(stderr, "resume with: %s%lld:%lld%s\n", resume.before_range.c_str(),
                 static_cast<long long>(result.last_written + 1), static_cast<long long>(search.numerators.last),
                 resume.after_range.c_str());
}

void say_nothing_found(Format format, double value)
{
    Fraction simplest;
    const std::string which =
        simplest_fraction(format, value, simplest)
            ? "the simplest that has it is " + std::to_string(simplest.numerator) + "/" +
                  std::to_string(simplest.denominator)
            : "no fraction with both terms up to " + std::to_string(simplest_fraction_max_term(format)) +
                  " has it";
    std::fprintf(stderr, "float-fractions: no fraction searched has the value %s (%s); %s\n",
                 bits_text(format, value).c_str(), exact_value_text(format, value).c_str(),
                 which.c_str());
}

// The end of a complete piece: with --count its count, then its record, written only once every
// line before it is out, and whole or not at all. False where a write failed (write_error set) or
// an interruption stopped it (write_error 0).
bool write_piece_end(const Question &question, Numerators numerators, const MatchCount &matches, uint64_t checksum,
                     int &write_error)
{
    std::string text;
    // Lines written: as many as a file holds.
    int64_t lines = static_cast<int64_t>(matches);
    if (question.count) {
        text = count_text(matches) + "\n";
        checksum = fnv1a_64(kFnvOffsetBasis, text.data(), text.size());
        lines = 1;
    }
    text += piece_record(question, numerators, lines, checksum, FLOAT_FRACTIONS_VERSION);
    return write_after_lines(stdout, text, stop_requested, write_error);
}

// --join: the pieces checked, and joined only where all hold; otherwise every fault on standard
// error and the commands that search again what is missing on standard output.
int join(const char *program, const Question &question)
{
    const JoinResult result = join_pieces(question, program, FLOAT_FRACTIONS_VERSION);
    for (const std::string &problem : result.problems)
        std::fprintf(stderr, "float-fractions: %s\n", problem.c_str());
    std::fflush(stderr);
    clear_write_errno();
    for (const std::string &command : result.commands)
        std::printf("%s\n", command.c_str());
    const int write_error = close_stdout(!result.commands.empty());
    if (write_error != 0)
        return write_error_status("float-fractions", write_error);
    return result.joined ? 0 : 1;
}

int search_and_print(const char *program, const Question &question)
{
    clear_write_errno();
    if (question.help) {
        // Longer than the output's buffer, the text meets a failed write before the close, which
        // then has nothing left to write: the error is the first write's.
        const int put_error = std::fputs(usage_text().c_str(), stdout) == EOF ? write_errno() : 0;
        return write_error_status("float-fractions", close_stdout(true, put_error));
    }
    if (question.version) {
        std::printf("float-fractions %s\nkernel: %s\n", FLOAT_FRACTIONS_VERSION,
                    select_search_kernel(static_cast<int32_t>(std::min(question.bound, kExhaustiveMaxBound)),
                                         question.format)
                        .name);
        return write_error_status("float-fractions", close_stdout(true));
    }
    if (question.join)
        return join(program, question);
    if (question.describe) {
        const int put_error =
            std::fputs(describe_value(question.format, question.value).c_str(), stdout) == EOF ? write_errno() : 0;
        return write_error_status("float-fractions", close_stdout(true, put_error));
    }

    const Numerators numerators = searched_numerators(question);
    if (numerators.empty()) {
        if (question.record) {
            int record_error = 0;
            write_piece_end(question, numerators, 0, kFnvOffsetBasis, record_error);
            return write_error_status("float-fractions", close_stdout(true, record_error));
        }
        if (question.count)
            std::printf("0\n");
        return write_error_status("float-fractions", close_stdout(question.count));
    }
    // A count in closed form takes a few floor sums, not a search.
    if (numerator_cost(question) == 0) {
        const MatchCount count =
            count_in_closed_form(question.format, question.value, question.bound, numerators.first, numerators.last,
                                 question.lowest_terms);
        int record_error = 0;
        if (question.record) {
            write_piece_end(question, numerators, count, kFnvOffsetBasis, record_error);
        } else {
            char digits[40];
            std::printf("%s\n", count_digits(count, digits));
        }
        return write_error_status("float-fractions", close_stdout(true, record_error));
    }
    const ParallelSearch search{question, numerators, question.threads != 0 ? question.threads : available_cpus()};
    const ResumeCommand resume = resume_command(program, question);

    catch_interrupts();
    const bool terminal = is_terminal(stderr);
    const bool output_on_terminal = is_terminal(stdout);
    ProgressLine progress{question.progress == Progress::Shown, static_cast<double>(numerators.size()),
                          static_cast<double>(question.bound)};
    const bool show_progress =
        question.progress == Progress::Shown || (question.progress == Progress::Auto && terminal);
    SearchEvents events;
    if (show_progress)
        events.progress = [&progress](double searched) { progress.draw(searched); };
    events.fewer_threads = [](int threads, int asked) {
        std::fprintf(stderr,
                     "float-fractions: could start only %d of the %d threads asked for; searching with %d\n",
                     threads, asked, threads);
    };
    const ParallelResult result = search_in_parallel(search, stdout, stop_requested, events);
    progress.finish(terminal, static_cast<double>(result.last_written - numerators.first + 1));

    // A count is printed only for a search that is complete: a partial one read by a script would
    // pass for the whole.
    clear_write_errno();
    const bool counted = question.count && result.ending == Ending::Complete;
    const bool recorded = question.record && result.ending == Ending::Complete;
    if (counted && !recorded) {
        char digits[40];
        std::printf("%s\n", count_digits(result.matches, digits));
    }
    int record_error = 0;
    const bool record_stopped =
        recorded && !write_piece_end(question, numerators, result.matches, result.checksum, record_error) &&
        record_error == 0;
    const int write_error = close_stdout(counted || recorded || (!question.count && result.matches > 0),
                                         result.write_error != 0 ? result.write_error : record_error);
    if (write_error != 0)
        return write_error_status("float-fractions", write_error);
    if (record_stopped) {
        // Every line is out, but a piece without its record is no piece: it is searched again whole.
        std::fprintf(stderr,
                     "float-fractions: interrupted after the last numerator, before the record; search the "
                     "piece again with: %s%lld:%lld%s\n",
                     resume.before_range.c_str(), static_cast<long long>(numerators.first),
                     static_cast<long long>(numerators.last), resume.after_range.c_str());
        return 128 + (stop_signal != 0 ? stop_signal.load() : SIGINT);
    }
    switch (result.ending) {
    case Ending::Complete:
        break;
    case Ending::OutOfMemory:
        say_how_to_resume(resume, question, search, result, "out of memory");
        return 1;
    case Ending::WriteFailed: // said above
        return 1;
    case Ending::Stopped:
        say_how_to_resume(resume, question, search, result, "interrupted");
        // As a shell reports a death by the signal: 130 for SIGINT.
        return 128 + (stop_signal != 0 ? stop_signal.load() : SIGINT);
    }
    // An empty answer on a terminal could be taken for a mistyped value: say what was searched for.
    if (result.matches == 0 && !question.count && output_on_terminal)
        say_nothing_found(question.format, question.value);
    return 0;
}

// The C++ runtime calls std::terminate where it cannot allocate an exception: its reserve for them
// is allocated as the program starts, and where even that failed, memory that runs out later
// cannot be thrown as std::bad_alloc. Every exception this program throws is caught, so that is
// the one way here: said as memory that ran out, by what needs no memory (standard error has no
// buffer), and without standard output's buffer, which may end in the middle of a line; the
// search's lines are written whole, past it.
[[noreturn]] void on_terminate()
{
    std::fputs("float-fractions: out of memory\n", stderr);
    std::_Exit(1);
}

} // namespace

int main(int argc, char **argv)
{
    std::set_terminate(on_terminate);
#if !defined(_WIN32)
    // A write past a file size limit (ulimit -f) then fails with EFBIG, which ends the search as
    // any failed write does, with whole lines and a message, where the signal's default would
    // kill the program in the middle of a line. SIGPIPE keeps its default, as for every filter.
    signal(SIGXFSZ, SIG_IGN);
#endif
    try {
        Question question;
        std::string error;
        if (!parse_question(std::vector<std::string>(argv + 1, argv + argc), question, error))
            return usage_error(error);
        return search_and_print(argc > 0 && argv[0][0] != '\0' ? argv[0] : "float-fractions", question);
    } catch (const std::bad_alloc &) {
        std::fprintf(stderr, "float-fractions: out of memory\n");
    } catch (const std::exception &exception) {
        std::fprintf(stderr, "float-fractions: %s\n", exception.what());
    }
    return 1;
}
