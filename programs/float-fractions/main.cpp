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
    "decimal or hexadecimal number (0.1, 3, 1e-3, 0x1.24985p-3), rounded to the nearest binary32\n"
    "value. It must be positive and finite.\n"
    "\n"
    "  -b, --bound N            numerators and denominators up to N, from 1 to 2147483647\n"
    "                           (default 100000); above 16777216 the integers no longer convert\n"
    "                           to binary32 exactly, and the search runs the scalar loops, tens of\n"
    "                           times as slowly\n"
    "  -n, --numerators FIRST:LAST\n"
    "                           only these numerators, each against every denominator: the same\n"
    "                           lines the whole search prints for them\n"
    "  -j, --jobs N             threads (default: one for each CPU this process may use)\n"
    "  -c, --count              print only the number of matches\n"
    "      --bits               VALUE is a binary32 bit pattern in hexadecimal (0x3E124985)\n"
    "      --progress           show a progress line on standard error\n"
    "      --no-progress        never show it (by default it is shown on a terminal, for a search\n"
    "                           that takes more than a second)\n"
    "      --kernel NAME        run this kernel\n"
    "  -h, --help               print this help and exit\n"
    "      --version            print the version and the kernel this CPU runs, and exit\n"
    "\n"
    "Exit status: 0 when the search is complete and every line was written, 1 when a write failed,\n"
    "2 for a usage error, 130 when interrupted (143 by SIGTERM), after saying which --numerators\n"
    "range resumes the search.\n";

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
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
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
    int64_t numerators;
    int32_t bound;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    int drawn = 0; // the width of the line on the screen, 0 before the first

    void draw(int64_t numerators_done)
    {
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Unasked, only for a search that has taken a second and is not done.
        if (!forced && seconds < 1.0)
            return;
        const double done = static_cast<double>(numerators_done) / static_cast<double>(numerators);
        const double pairs = static_cast<double>(numerators_done) * bound;
        char line[160];
        const int width = std::snprintf(line, sizeof line, "float-fractions: %5.1f %%, %.3g pairs/s, %s left",
                                        100.0 * done, seconds > 0 ? pairs / seconds : 0.0,
                                        done > 0 ? duration(seconds * (1 - done) / done).c_str() : "--:--");
        // Spaces over what a longer line before it left.
        std::fprintf(stderr, "\r%s%*s", line, std::max(drawn - width, 0), "");
        drawn = std::max(drawn, width);
        std::fflush(stderr);
    }

    // Gone from a terminal; ended with a newline elsewhere, where it cannot be taken back.
    void finish(bool terminal)
    {
        if (drawn == 0)
            return;
        if (terminal)
            std::fprintf(stderr, "\r%*s\r", drawn, "");
        else
            std::fputc('\n', stderr);
        std::fflush(stderr);
    }
};

int usage_error(const std::string &message)
{
    std::fprintf(stderr, "float-fractions: %s\nTry 'float-fractions --help' for more information.\n",
                 message.c_str());
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    Arguments arguments;
    std::string error;
    if (!parse_arguments(std::vector<std::string>(argv + 1, argv + argc), arguments, error))
        return usage_error(error);
    if (arguments.help) {
        std::fputs(kUsage, stdout);
        return std::fclose(stdout) == 0 ? 0 : 1;
    }
    if (arguments.version) {
        std::printf("float-fractions %s\nkernel: %s\n", FLOAT_FRACTIONS_VERSION,
                    select_search_kernel(arguments.bound).name);
        return std::fclose(stdout) == 0 ? 0 : 1;
    }

    ParallelSearch search{arguments.value,
                          arguments.bound,
                          0,
                          0,
                          arguments.kernel,
                          arguments.threads != 0 ? arguments.threads : available_cpus(),
                          arguments.count};
    search.first_numerator = static_cast<int32_t>(std::max<int64_t>(arguments.first_numerator, 1));
    search.last_numerator =
        static_cast<int32_t>(std::min<int64_t>(arguments.last_numerator, arguments.bound));
    if (search.first_numerator > search.last_numerator) {
        if (arguments.count)
            std::printf("0\n");
        return std::fclose(stdout) == 0 ? 0 : 1;
    }

    catch_interrupts();
    const bool terminal = is_terminal(stderr);
    ProgressLine progress{arguments.progress == Progress::Shown,
                          int64_t{search.last_numerator} - search.first_numerator + 1, arguments.bound};
    const bool show_progress =
        arguments.progress == Progress::Shown || (arguments.progress == Progress::Auto && terminal);
    const ParallelResult result = search_in_parallel(
        search, stdout, stop_requested,
        show_progress ? ProgressCallback([&progress](int64_t done) { progress.draw(done); })
                      : ProgressCallback());
    progress.finish(terminal);

    int write_error = result.write_error;
    if (arguments.count && write_error == 0)
        std::printf("%lld\n", static_cast<long long>(result.matches));
    errno = 0;
    if (std::fclose(stdout) != 0 && write_error == 0)
        write_error = errno != 0 ? errno : EIO;
    if (write_error != 0) {
        std::fprintf(stderr, "float-fractions: write error: %s\n", std::strerror(write_error));
        return 1;
    }
    if (result.last_written < search.last_numerator) {
        std::fprintf(
            stderr,
            "float-fractions: interrupted after the numerators %d to %d; resume with --numerators %d:%d\n",
            search.first_numerator, result.last_written, result.last_written + 1, search.last_numerator);
        return stop_signal == SIGTERM ? 143 : 130;
    }
    return 0;
}
