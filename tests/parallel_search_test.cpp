// float-fractions' threads as a function, where a test can say when the search is asked to stop:
// before any chunk, between chunks (with or without a chunk in hand), and not at all, up to the
// largest numerator; what is written is then whole lines of the numerators up to last_written.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <numeric>
#include <string>

#include "oracle.h"
#include "parallel_search.h"

namespace {

std::string lines_of(const std::vector<Match> &matches)
{
    std::string text;
    for (const auto &[i, j] : matches)
        text += std::to_string(i) + " " + std::to_string(j) + "\n";
    return text;
}

struct Written {
    ParallelResult result;
    std::string lines;
};

Written search(const Question &question, int threads, std::atomic<bool> &stop, const SearchEvents &events = {})
{
    const ParallelSearch parallel{question, searched_numerators(question), threads};
    std::FILE *out = std::tmpfile();
    Written written{search_in_parallel(parallel, out, stop, events), {}};
    std::fflush(out);
    std::rewind(out);
    char buffer[65536];
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, out)) > 0;)
        written.lines.append(buffer, got);
    std::fclose(out);
    return written;
}

// The question, searched by rows or, exhaustive, by the kernels.
Question question_of(float value, int32_t bound, int32_t first, int32_t last, bool exhaustive = false)
{
    Question question;
    question.exhaustive = exhaustive;
    question.value = value;
    question.bound = bound;
    question.first_numerator = first;
    question.last_numerator = last;
    return question;
}

} // namespace

// Asked to stop before any chunk is taken, so that no chunk is ever in hand: it ends at once,
// having written nothing, for one thread or many.
TEST(ParallelSearch, StoppedBeforeAnyChunkEndsAtOnce)
{
    for (const int threads : {1, 4})
        for (const bool exhaustive : {false, true}) {
        std::atomic<bool> stop{true};
        const Written written = search(question_of(1.0f, 4194304, 1, 16384, exhaustive), threads, stop);
        EXPECT_EQ(written.result.ending, Ending::Stopped);
        EXPECT_EQ(written.result.last_written, 0);
        EXPECT_EQ(written.lines, "");
    }
}

// Asked to stop as a chunk's lines are written: whatever was in hand then, the search ends with
// whole lines, the oracle's for the numerators up to last_written, and at least that chunk's.
TEST(ParallelSearch, StoppedBetweenChunksWritesWholeNumerators)
{
    for (const int threads : {1, 3}) {
        for (const int chunks_before_stop : {1, 2, 5})
            for (const bool exhaustive : {false, true}) {
            std::atomic<bool> stop{false};
            int written_chunks = 0;
            int64_t first_chunk_end = 0;
            SearchEvents events;
            events.chunk_written = [&](int64_t last_written) {
                if (written_chunks++ == 0)
                    first_chunk_end = last_written;
                if (written_chunks == chunks_before_stop)
                    stop = true;
            };
            const Question question = question_of(1.0f, 4194304, 1, 16384, exhaustive);
            const Written written = search(question, threads, stop, events);
            EXPECT_EQ(written.result.ending, Ending::Stopped) << threads << " threads";
            EXPECT_GE(written.result.last_written, first_chunk_end);
            EXPECT_LT(written.result.last_written, 16384);
            EXPECT_EQ(written.lines,
                      lines_of(oracle_matches_of_numerators(0x3F800000, 4194304, 1,
                                                            static_cast<int32_t>(written.result.last_written))));
        }
    }
}

// Asked to stop between writes while the output is a pipe that nobody reads and that is full, so
// that no write is under way for the signal to interrupt: the search still ends, with the lines
// written before the stop.
TEST(ParallelSearch, StoppedWhileAFullPipeWaitsEndsWithWhatItWrote)
{
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    std::FILE *out = fdopen(ends[1], "w");
    // A second way into the pipe, its own: writes there do not wait, so the test can fill it up.
    const int filler = open(("/proc/self/fd/" + std::to_string(ends[1])).c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(filler, 0);
    std::atomic<bool> stop{false};
    int64_t first_chunk_end = 0;
    SearchEvents events;
    events.chunk_written = [&](int64_t last_written) {
        if (first_chunk_end != 0)
            return;
        first_chunk_end = last_written;
        const std::string full(4096, 'x');
        while (write(filler, full.data(), full.size()) > 0) {
        }
        stop = true;
    };
    const Question question = question_of(1.0f, 4194304, 1, 16384);
    const ParallelSearch parallel{question, searched_numerators(question), 2};
    const ParallelResult result = search_in_parallel(parallel, out, stop, events);
    EXPECT_EQ(result.ending, Ending::Stopped);
    EXPECT_EQ(result.last_written, first_chunk_end);
    close(filler);
    std::fclose(out);
    close(ends[0]);
}

// The last numerators of the largest bound, by the scalar loops on several threads: every one,
// 2147483647 included, and the search ends complete.
TEST(ParallelSearch, SearchesUpToTheLargestNumerator)
{
    for (const bool exhaustive : {false, true}) {
        std::atomic<bool> stop{false};
        const Question question = question_of(1.0f, 2147483647, 2147483645, 2147483647, exhaustive);
        const Written written = search(question, 3, stop);
        EXPECT_EQ(written.result.ending, Ending::Complete);
        EXPECT_EQ(written.result.last_written, 2147483647);
        EXPECT_EQ(written.lines,
                  lines_of(oracle_matches_of_numerators(0x3F800000, 2147483647, 2147483645, 2147483647)));
        EXPECT_EQ(written.result.matches, std::count(written.lines.begin(), written.lines.end(), '\n'));
    }
}

// Counting writes nothing and counts what the lines would be, lowest terms included.
TEST(ParallelSearch, CountsWhatItWouldWrite)
{
    int64_t all = 0, coprime = 0;
    for (const Match &match : oracle_matches_of_numerators(0x3DCCCCCD, 30000, 1, 30000)) {
        ++all;
        coprime += std::gcd(match.first, match.second) == 1 ? 1 : 0;
    }
    for (const bool exhaustive : {false, true})
        for (const bool lowest_terms : {false, true}) {
            std::atomic<bool> stop{false};
            Question question = question_of(0.1f, 30000, 1, 30000, exhaustive);
            question.count = true;
            question.lowest_terms = lowest_terms;
            const Written written = search(question, 4, stop);
            EXPECT_EQ(written.result.ending, Ending::Complete);
            EXPECT_EQ(written.lines, "");
            EXPECT_EQ(written.result.matches, lowest_terms ? coprime : all) << exhaustive << lowest_terms;
        }
}
