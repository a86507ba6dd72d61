// float-fractions: prints every fraction i/j, with i and j from 1 to a bound, whose IEEE 754
// binary32 quotient is exactly a given binary32 value, one "i j" line each, in ascending order of
// i, then of j, searching with every CPU the process may use.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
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

#include "arguments.h"
#include "parallel_search.h"
#include "value_description.h"
#include "write_errors.h"

#ifndef FLOAT_FRACTIONS_VERSION
#define FLOAT_FRACTIONS_VERSION "unknown"
#endif

namespace {

constexpr const char *kUsage =
    "Usage: float-fractions [OPTION]... VALUE\n"
    "Print every fraction i/j, 1 <= i, j <= BOUND, whose binary32 quotient (i and j converted to\n"
    "binary32, divided, rounded to nearest with ties to even) equals VALUE's binary32 value, one\n"
    "\"i j\" line each, in ascending order of i, then of j.\n"
    "\n"
    "VALUE is P/Q (whole numbers from 1 to 2147483647: the binary32 quotient of P by Q), or a\n"
    "decimal or hexadecimal number (0.1, 3, 1e-3, 0x1.24930ap-3), rounded to the nearest binary32\n"
    "value. It must be positive and finite.\n"
    "\n"
    "  -b, --bound N            numerators and denominators up to N, from 1 to 2147483647\n"
    "                           (default 100000); above 16777216 the integers no longer convert\n"
    "                           to binary32 exactly, and the search runs the scalar loops, tens of\n"
    "                           times as slowly\n"
    "  -n, --numerators FIRST:LAST\n"
    "                           only these numerators, each against every denominator: the same\n"
    "                           lines the whole search prints for them\n"
    "  -j, --jobs N             threads, from 1 to 4096 (default: one for each CPU this process\n"
    "                           may use)\n"
    "  -c, --count              print only the number of matches\n"
    "      --lowest-terms       only the fractions in lowest terms, gcd(i, j) = 1\n"
    "      --bits               VALUE is a binary32 bit pattern in hexadecimal (0x3E124985)\n"
    "      --describe           print what VALUE is and exit: its bits, its exact value, the reals\n"
    "                           that round to it and the simplest fraction among them\n"
    "      --progress           show a progress line on standard error\n"
    "      --no-progress        never show it (by default it is shown on a terminal, for a search\n"
    "                           that takes more than a second)\n"
    "      --kernel NAME        run this kernel\n"
    "  -h, --help               print this help and exit\n"
    "      --version            print the version and the kernel this CPU runs, and exit\n"
    "\n"
    "Short options may be bundled (-cb 100). Exit status: 0 when the search is complete and every\n"
    "line was written, 1 when a write failed or memory ran out, 2 for a usage error, 130 when\n"
    "interrupted (143 by SIGTERM, 129 by SIGHUP), after printing the command that resumes the\n"
    "search.\n";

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

bool is_terminal(std::FILE *stream)
{
    return _isatty(_fileno(stream)) != 0;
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
    double pairs;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    int drawn = 0; // the width of the line on the screen, 0 before the first

    void draw(int64_t pairs_searched, bool last = false)
    {
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Unasked, only for a search that has taken a second and is not done.
        if (!forced && seconds < 1.0 && !last)
            return;
        const double done = static_cast<double>(pairs_searched) / pairs;
        char line[160];
        const int width =
            std::snprintf(line, sizeof line, "float-fractions: %5.1f %%, %.3g pairs/s, %s left", 100.0 * done,
                          seconds > 0 ? static_cast<double>(pairs_searched) / seconds : 0.0,
                          done > 0 ? duration(seconds * (1 - done) / done).c_str() : "--:--");
        // Spaces over what a longer line before it left.
        std::fprintf(stderr, "\r%s%*s", line, std::max(drawn - width, 0), "");
        drawn = std::max(drawn, width);
        std::fflush(stderr);
    }

    // Gone from a terminal; elsewhere, where it cannot be taken back, drawn once more with where
    // the search ended (100 % when it is complete) and ended with a newline.
    void finish(bool terminal, int64_t pairs_searched)
    {
        if (drawn == 0)
            return;
        if (terminal) {
            std::fprintf(stderr, "\r%*s\r", drawn, "");
        } else {
            draw(pairs_searched, true);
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

// Standard output closed, and any failure to write it said: status 0 or 1. What write_errno reads
// was cleared before the output was written: a stream that is not buffered (a character device,
// on Windows) has failed before it is closed.
int close_output()
{
    if (std::fclose(stdout) == 0)
        return 0;
    std::fprintf(stderr, "float-fractions: write error: %s\n", std::strerror(write_errno()));
    return 1;
}

// A word as the user's shell takes it back: as it is where it has no character the shell would
// read, else quoted. Written straight to the stream, as memory may have run out.
void print_shell_word(std::FILE *stream, const char *word)
{
    const size_t length = std::strlen(word);
#if defined(_WIN32)
    // cmd and PowerShell both take a word in double quotes; Windows' paths have backslashes, which
    // neither reads as anything but themselves, and no VALUE or path holds a double quote.
    const bool plain = length > 0 && std::strcspn(word, " \t&|<>^%()\"'`;,=") == length;
    std::fprintf(stream, plain ? "%s" : "\"%s\"", word);
#else
    if (length > 0 &&
        std::strspn(word, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_@%+=:,./-") ==
            length) {
        std::fputs(word, stream);
        return;
    }
    std::fputc('\'', stream);
    for (const char *c = word; *c != '\0'; ++c) {
        if (*c == '\'')
            std::fputs("'\\''", stream);
        else
            std::fputc(*c, stream);
    }
    std::fputc('\'', stream);
#endif
}

// Why the search ended early, what it wrote, and the command that searches the rest: the program
// as it was started, every option that changes the lines, the numerators left, and the value as
// it was given.
void say_how_to_resume(const char *program, const Arguments &arguments, const ParallelSearch &search,
                       int32_t last_written, const char *why)
{
    if (last_written < search.first_numerator)
        std::fprintf(stderr, "float-fractions: %s before any numerator was searched; resume with: ", why);
    else
        std::fprintf(stderr, "float-fractions: %s after the numerators %d to %d; resume with: ", why,
                     search.first_numerator, last_written);
    print_shell_word(stderr, program);
    std::fprintf(stderr, " --bound %d%s%s --numerators %d:%d%s ", arguments.bound,
                 arguments.count ? " --count" : "", arguments.lowest_terms ? " --lowest-terms" : "",
                 last_written + 1, search.last_numerator, arguments.bits ? " --bits" : "");
    print_shell_word(stderr, arguments.value_text.c_str());
    std::fputc('\n', stderr);
}

void say_nothing_found(float value)
{
    Fraction simplest;
    const std::string which =
        simplest_fraction(value, simplest)
            ? "the simplest that has it is " + std::to_string(simplest.numerator) + "/" +
                  std::to_string(simplest.denominator)
            : "no fraction with both terms up to " + std::to_string(kSimplestFractionMaxTerm) + " has it";
    std::fprintf(stderr, "float-fractions: no fraction searched has the value %s (%s); %s\n",
                 bits_text(value).c_str(), exact_value_text(value).c_str(), which.c_str());
}

int search_and_print(const char *program, const Arguments &arguments)
{
    clear_write_errno();
    if (arguments.help) {
        std::fputs(kUsage, stdout);
        return close_output();
    }
    if (arguments.version) {
        std::printf("float-fractions %s\nkernel: %s\n", FLOAT_FRACTIONS_VERSION,
                    select_search_kernel(arguments.bound).name);
        return close_output();
    }
    if (arguments.describe) {
        std::fputs(describe_value(arguments.value).c_str(), stdout);
        return close_output();
    }

    ParallelSearch search{arguments.value,
                          arguments.bound,
                          0,
                          0,
                          arguments.kernel,
                          arguments.threads != 0 ? arguments.threads : available_cpus(),
                          arguments.count,
                          arguments.lowest_terms};
    search.first_numerator = static_cast<int32_t>(std::max<int64_t>(arguments.first_numerator, 1));
    search.last_numerator =
        static_cast<int32_t>(std::min<int64_t>(arguments.last_numerator, arguments.bound));
    if (search.first_numerator > search.last_numerator) {
        if (arguments.count)
            std::printf("0\n");
        return close_output();
    }

    catch_interrupts();
    const bool terminal = is_terminal(stderr);
    const bool output_on_terminal = is_terminal(stdout);
    ProgressLine progress{arguments.progress == Progress::Shown,
                          static_cast<double>(int64_t{search.last_numerator} - search.first_numerator + 1) *
                              arguments.bound};
    const bool show_progress =
        arguments.progress == Progress::Shown || (arguments.progress == Progress::Auto && terminal);
    SearchEvents events;
    if (show_progress)
        events.progress = [&progress](int64_t pairs) { progress.draw(pairs); };
    events.fewer_threads = [](int threads, int asked) {
        std::fprintf(stderr,
                     "float-fractions: could start only %d of the %d threads asked for; searching with %d\n",
                     threads, asked, threads);
    };
    const ParallelResult result = search_in_parallel(search, stdout, stop_requested, events);
    progress.finish(terminal, (int64_t{result.last_written} - search.first_numerator + 1) * arguments.bound);

    int write_error = result.write_error;
    clear_write_errno();
    if (arguments.count && write_error == 0)
        std::printf("%lld\n", static_cast<long long>(result.matches));
    if (std::fclose(stdout) != 0 && write_error == 0)
        write_error = write_errno();
    if (write_error != 0) {
        std::fprintf(stderr, "float-fractions: write error: %s\n", std::strerror(write_error));
        return 1;
    }
    if (result.out_of_memory) {
        say_how_to_resume(program, arguments, search, result.last_written, "out of memory");
        return 1;
    }
    if (result.last_written < search.last_numerator) {
        say_how_to_resume(program, arguments, search, result.last_written, "interrupted");
        return 128 + stop_signal; // as a shell reports a death by the signal: 130 for SIGINT
    }
    // An empty answer on a terminal could be taken for a mistyped value: say what was searched for.
    if (result.matches == 0 && !arguments.count && output_on_terminal)
        say_nothing_found(arguments.value);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    try {
        Arguments arguments;
        std::string error;
        if (!parse_arguments(std::vector<std::string>(argv + 1, argv + argc), arguments, error))
            return usage_error(error);
        return search_and_print(argc > 0 ? argv[0] : "float-fractions", arguments);
    } catch (const std::bad_alloc &) {
        std::fprintf(stderr, "float-fractions: out of memory\n");
    } catch (const std::exception &exception) {
        std::fprintf(stderr, "float-fractions: %s\n", exception.what());
    }
    return 1;
}
