// The built program as a user runs it: its output, its exit status, and what it makes of
// arguments, input and an output that cannot be written. The same tests run the Windows
// executable under Wine, where lines end in CRLF.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "oracle.h"

extern char **environ;

namespace {

// Set by the build: the program, what starts it (empty, or Wine), its line ending, and why it
// cannot be run here (empty when it can).
const std::string kProgram = PROGRAM_PATH;
const std::string kLauncher = PROGRAM_LAUNCHER;
const std::string kLineEnding = PROGRAM_LINE_ENDING;
const std::string kWinePrefix = PROGRAM_WINE_PREFIX;
const std::string kWineRuntimeDir = PROGRAM_WINE_PREFIX "-runtime";
const std::string kUnavailable = PROGRAM_UNAVAILABLE;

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
};

std::string temporary_file(const std::string &contents)
{
    std::string path = testing::TempDir() + "quotient-search-XXXXXX";
    const int fd = mkstemp(path.data());
    if (fd < 0 || write(fd, contents.data(), contents.size()) != static_cast<ssize_t>(contents.size()))
        ADD_FAILURE() << "cannot write " << path << ": " << std::strerror(errno);
    close(fd);
    return path;
}

std::string read_file(const std::string &path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

// Runs the program with these arguments, its output sent there; wrapper, if given, is a command
// that runs it in turn (the program's path is its last word).
Result run(const std::vector<std::string> &arguments, Output output, const std::string &input = "",
           Sigpipe sigpipe = Sigpipe::Ignored, const std::vector<std::string> &wrapper = {})
{
    std::vector<std::string> words = wrapper;
    if (!kLauncher.empty())
        words.push_back(kLauncher);
    words.push_back(kProgram);
    words.insert(words.end(), arguments.begin(), arguments.end());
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
    std::vector<std::string> variables;
    for (char **variable = environ; *variable != nullptr; ++variable) {
        const std::string name = std::string(*variable).substr(0, std::string(*variable).find('=') + 1);
        if (std::none_of(wine_variables.begin(), wine_variables.end(),
                         [&name](const std::string &wine) { return wine.starts_with(name); }))
            variables.emplace_back(*variable);
    }
    variables.insert(variables.end(), wine_variables.begin(), wine_variables.end());
    std::vector<char *> envp;
    for (std::string &variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);

    const std::string in = temporary_file(input);
    const std::string out = temporary_file("");
    const std::string err = temporary_file("");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    if (output == Output::File)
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
    const int spawned = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (pipe_ends[1] >= 0)
        close(pipe_ends[1]);
    int wait_status = 0;
    if (spawned != 0)
        ADD_FAILURE() << "cannot start " << argv[0] << ": " << std::strerror(spawned);
    else if (waitpid(pid, &wait_status, 0) == pid && WIFEXITED(wait_status))
        result.status = WEXITSTATUS(wait_status);
    else if (WIFSIGNALED(wait_status))
        result.signal = WTERMSIG(wait_status);
    result.out = read_file(out);
    result.err = read_file(err);
    for (const std::string &path : {in, out, err})
        unlink(path.c_str());
    return result;
}

std::string expected_output()
{
    std::string text;
    for (const Match &m : oracle_matches(14277, 99938, 100000))
        text += std::to_string(m.first) + " " + std::to_string(m.second) + kLineEnding;
    return text;
}

class Program : public testing::Test {
  protected:
    void SetUp() override
    {
        if (kUnavailable.empty())
            return;
        // CI must run every test; elsewhere a missing tool is a skip that says why.
        if (std::getenv("QUOTIENT_SEARCH_REQUIRE_ALL_TESTS") != nullptr)
            FAIL() << kUnavailable;
        GTEST_SKIP() << kUnavailable;
    }
};

TEST_F(Program, PrintsEveryMatchAndSucceeds)
{
    const Result result = run({}, Output::File);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, expected_output());
    EXPECT_EQ(result.err, "");
}

TEST_F(Program, IgnoresArgumentsAndInput)
{
    const Result result = run({"--help", "-n", "5", "1 7"}, Output::File, "1 7\n14277 99938\n");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, expected_output());
    EXPECT_EQ(result.err, "");
}

TEST_F(Program, FailsWhenOutputCannotBeWrittenToAFullDevice)
{
    const Result result = run({}, Output::DevFull);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err,
              "quotient-search: write error: " + std::string(std::strerror(ENOSPC)) + kLineEnding);
}

TEST_F(Program, FailsWhenOutputIsClosed)
{
    const Result result = run({}, Output::Closed);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "quotient-search: write error: " + std::string(std::strerror(EBADF)) + kLineEnding);
}

// A reader that has gone: with SIGPIPE ignored the write fails with EPIPE, and the program says
// so. Windows has no SIGPIPE, and its C library's EINVAL for a pipe being closed is reported as
// the broken pipe it is.
TEST_F(Program, FailsWhenTheReaderHasGone)
{
    const Result result = run({}, Output::PipeWithoutReader);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "quotient-search: write error: " + std::string(std::strerror(EPIPE)) + kLineEnding);
}

// The search keeps its scratch off the stack: with the stack limited to 64 KiB, the program still
// prints the whole answer.
TEST_F(Program, RunsWithASmallStack)
{
    const Result result =
        run({}, Output::File, "", Sigpipe::Ignored, {"/bin/sh", "-c", "ulimit -s 64 && exec \"$0\""});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, expected_output());
    EXPECT_EQ(result.err, "");
}

// With SIGPIPE's default action, a reader that has gone ends the program as it ends any writer.
TEST_F(Program, IsEndedBySigpipeWhenTheReaderHasGone)
{
    const Result result = run({}, Output::PipeWithoutReader, "", Sigpipe::Default);
    EXPECT_EQ(result.signal, SIGPIPE);
    EXPECT_EQ(result.err, "");
}

} // namespace

// A test that writes to a pipe must not be ended by SIGPIPE itself; the programs it starts inherit
// the ignored signal unless a test asks for the default.
int main(int argc, char **argv)
{
    signal(SIGPIPE, SIG_IGN);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
