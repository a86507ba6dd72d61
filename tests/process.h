// Starts a built program as a user would, with its input, its output sent where a test says, and
// collects what it wrote and how it ended. Set by the build for each program: PROGRAM_PATH, what
// starts it (PROGRAM_LAUNCHER, empty or Wine), the line ending it writes, Wine's prefix, and why it
// cannot be run here (PROGRAM_UNAVAILABLE, empty when it can).
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

extern char **environ;

inline const std::string kProgram = PROGRAM_PATH;
inline const std::string kLauncher = PROGRAM_LAUNCHER;
inline const std::string kLineEnding = PROGRAM_LINE_ENDING;
inline const std::string kWinePrefix = PROGRAM_WINE_PREFIX;
inline const std::string kWineRuntimeDir = PROGRAM_WINE_PREFIX "-runtime";
inline const std::string kUnavailable = PROGRAM_UNAVAILABLE;

// Where the program's standard output goes: a file, a full device, nowhere (closed), or a pipe
// whose reader has already gone.
enum class Output { File, DevFull, Closed, PipeWithoutReader };

// How the program starts with SIGPIPE: ignored, as a shell started with it ignored passes it on,
// or with its default action, which ends a writer to a broken pipe.
enum class Sigpipe { Ignored, Default };

struct Result {
    int status = -1; // the exit status, or -1 when a signal ended the program
    int signal = 0;  // the signal that ended it, if one did
    std::string out, err;
    // The times its threads gave up the CPU to wait (for a lock, a condition, a write), all of them
    // added up: what shows threads woken in vain.
    long voluntary_switches = 0;
};

inline std::string temporary_file(const std::string &contents)
{
    std::string path = testing::TempDir() + "quotient-search-XXXXXX";
    const int fd = mkstemp(path.data());
    if (fd < 0 || write(fd, contents.data(), contents.size()) != static_cast<ssize_t>(contents.size()))
        ADD_FAILURE() << "cannot write " << path << ": " << std::strerror(errno);
    close(fd);
    return path;
}

inline std::string read_file(const std::string &path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

// What else a run may need: a command that runs the program in turn (the program's path is its
// last word), a descriptor for its standard error instead of a file, and what to do while it runs.
struct RunOptions {
    std::string program; // another program than PROGRAM_PATH, started the same way
    std::vector<std::string> wrapper;
    int error_descriptor = -1;
    int output_descriptor = -1;           // instead of the output asked for
    std::vector<std::string> environment; // NAME=value, added to the environment
    std::function<void(pid_t)> while_running;
    std::string argv0; // the program's argv[0], where it is not its path (no wrapper, no launcher)
    // A run that takes longer is killed and fails its test, so that a hang fails one test only.
    int timeout_seconds = 240;
};

// Runs the program with these arguments, its output sent there.
inline Result run_once(const std::vector<std::string> &arguments, Output output, const std::string &input,
                       Sigpipe sigpipe, const RunOptions &options)
{
    std::vector<std::string> words = options.wrapper;
    if (!kLauncher.empty())
        words.push_back(kLauncher);
    words.push_back(options.program.empty() ? kProgram : options.program);
    words.insert(words.end(), arguments.begin(), arguments.end());
    const std::string program_path = words[0];
    if (!options.argv0.empty() && options.wrapper.empty() && kLauncher.empty())
        words[0] = options.argv0;
    std::vector<char *> argv;
    for (std::string &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    // Wine gets a prefix and a runtime folder of its own, and says nothing of itself: without
    // XDG_RUNTIME_DIR, Wine 10 writes an error about it on standard error at every run.
    std::vector<std::string> wine_variables;
    if (!kWinePrefix.empty())
        wine_variables = {"WINEPREFIX=" + kWinePrefix, "WINEDEBUG=-all",
                          "XDG_RUNTIME_DIR=" + kWineRuntimeDir};
    // Those given replace the same names' own, which a shell may read first (zsh does).
    std::vector<std::string> variables;
    for (char **variable = environ; *variable != nullptr; ++variable) {
        const std::string name = std::string(*variable).substr(0, std::string(*variable).find('=') + 1);
        const auto named = [&name](const std::string &given) { return given.starts_with(name); };
        if (std::none_of(wine_variables.begin(), wine_variables.end(), named) &&
            std::none_of(options.environment.begin(), options.environment.end(), named))
            variables.emplace_back(*variable);
    }
    variables.insert(variables.end(), wine_variables.begin(), wine_variables.end());
    variables.insert(variables.end(), options.environment.begin(), options.environment.end());
    std::vector<char *> envp;
    for (std::string &variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);

    // No run writes more than a few MiB. One that runs away (a dense answer that no interruption
    // stopped) ends with a write error at 4 GiB, which the program inherits as its limit, rather
    // than fill the disk that every test and CI share.
    static const bool limited = [] {
        rlimit files{};
        constexpr rlim_t kMost = rlim_t{4} << 30;
        if (getrlimit(RLIMIT_FSIZE, &files) == 0 && (files.rlim_cur == RLIM_INFINITY || files.rlim_cur > kMost)) {
            files.rlim_cur = files.rlim_max == RLIM_INFINITY || files.rlim_max > kMost ? kMost : files.rlim_max;
            setrlimit(RLIMIT_FSIZE, &files);
        }
        return true;
    }();
    static_cast<void>(limited);
    const std::string in = temporary_file(input);
    const std::string out = temporary_file("");
    const std::string err = temporary_file("");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    if (options.output_descriptor >= 0)
        posix_spawn_file_actions_adddup2(&actions, options.output_descriptor, 1);
    else if (output == Output::File)
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_TRUNC, 0);
    else if (output == Output::DevFull)
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/full", O_WRONLY, 0);
    else if (output == Output::Closed)
        posix_spawn_file_actions_addclose(&actions, 1);
    // The reader's end is closed before the program starts, so its first write finds no reader.
    int pipe_ends[2] = {-1, -1};
    if (output == Output::PipeWithoutReader) {
        if (pipe(pipe_ends) != 0)
            ADD_FAILURE() << "cannot make a pipe: " << std::strerror(errno);
        close(pipe_ends[0]);
        posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 1);
        posix_spawn_file_actions_addclose(&actions, pipe_ends[1]);
    }
    if (options.error_descriptor >= 0)
        posix_spawn_file_actions_adddup2(&actions, options.error_descriptor, 2);
    else
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_TRUNC, 0);

    // The tests run with SIGPIPE ignored (see main below), and the program inherits that; or it is
    // reset to its default action for the program.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (sigpipe == Sigpipe::Default) {
        sigset_t reset;
        sigemptyset(&reset);
        sigaddset(&reset, SIGPIPE);
        posix_spawnattr_setsigdefault(&attributes, &reset);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    }

    Result result;
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program_path.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (pipe_ends[1] >= 0)
        close(pipe_ends[1]);
    if (spawned == 0 && options.while_running)
        options.while_running(pid);
    int wait_status = 0;
    rusage usage{};
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << program_path << ": " << std::strerror(spawned);
    } else {
        // Looked at every millisecond: most runs take a few, and some tests make a thousand.
        pid_t ended = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeout_seconds);
        while ((ended = wait4(pid, &wait_status, WNOHANG, &usage)) == 0) {
            if (std::chrono::steady_clock::now() >= deadline) {
                ADD_FAILURE() << program_path << " still ran after " << options.timeout_seconds << " s: killed";
                kill(pid, SIGKILL);
                ended = wait4(pid, &wait_status, 0, &usage);
                break;
            }
            usleep(1000);
        }
        if (ended == pid && WIFEXITED(wait_status))
            result.status = WEXITSTATUS(wait_status);
        else if (ended == pid && WIFSIGNALED(wait_status))
            result.signal = WTERMSIG(wait_status);
        result.voluntary_switches = usage.ru_nvcsw;
    }
    result.out = read_file(out);
    result.err = read_file(err);
    for (const std::string &path : {in, out, err})
        unlink(path.c_str());
    return result;
}

// Runs the program with these arguments, its output sent there. Under Wine, a run that ends with
// status 1 and writes nothing at all is Wine failing to start it (a loaded machine showed it): the
// programs never end with 1 without a message. It is started again, twice at most.
inline Result run(const std::vector<std::string> &arguments, Output output, const std::string &input = "",
                  Sigpipe sigpipe = Sigpipe::Ignored, const RunOptions &options = {})
{
    Result result = run_once(arguments, output, input, sigpipe, options);
    for (int again = 0; again < 2 && !kWinePrefix.empty() && result.status == 1 && result.out.empty() &&
                        result.err.empty();
         ++again)
        result = run_once(arguments, output, input, sigpipe, options);
    return result;
}

// The tests of a program that may not run here (a missing Wine or emulator): CI must run every
// test; elsewhere a missing tool is a skip that says why.
class ProgramTest : public testing::Test {
  protected:
    void SetUp() override
    {
        if (kUnavailable.empty())
            return;
        if (std::getenv("QUOTIENT_SEARCH_REQUIRE_ALL_TESTS") != nullptr)
            FAIL() << kUnavailable;
        GTEST_SKIP() << kUnavailable;
    }
};
