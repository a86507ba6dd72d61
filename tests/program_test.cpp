// The built program as a user runs it: its output, its exit status, and what it makes of
// arguments, input and an output that cannot be written. The same tests run the Windows
// executable under Wine, where lines end in CRLF.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "oracle.h"
#include "process.h"

namespace {

std::string expected_output()
{
    std::string text;
    for (const Match &m : oracle_matches(14277, 99938, 100000))
        text += std::to_string(m.first) + " " + std::to_string(m.second) + kLineEnding;
    return text;
}

class Program : public ProgramTest {};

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
    RunOptions small_stack;
    small_stack.wrapper = {"/bin/sh", "-c", "ulimit -s 64 && exec \"$0\""};
    const Result result = run({}, Output::File, "", Sigpipe::Ignored, small_stack);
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
