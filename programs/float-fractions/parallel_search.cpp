#include "parallel_search.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#if defined(_WIN32)
#include <stdlib.h> // _doserrno
#include <winerror.h>
#endif

namespace {

// One chunk's lines, kept until every chunk before it is written.
struct Chunk {
    int32_t first = 0, last = 0; // its numerators
    int32_t last_searched = 0;   // last, or less if the search was stopped in it
    bool done = false;
    int64_t matches = 0;
    std::string lines;
};

Chunk chunk_of(int32_t first, int32_t last)
{
    Chunk chunk;
    chunk.first = first;
    chunk.last = last;
    chunk.last_searched = first - 1;
    return chunk;
}

// What the threads share, under the lock: the chunks handed out and not yet written, oldest first.
struct Shared {
    Shared(const ParallelSearch &search_, std::atomic<bool> &stop_, int32_t chunk_numerators_)
        : search(search_), stop(stop_), chunk_numerators(chunk_numerators_),
          next_first(search_.first_numerator), most_pending(static_cast<size_t>(search_.threads) * 2)
    {
    }

    const ParallelSearch &search;
    std::atomic<bool> &stop;
    const int32_t chunk_numerators;
    std::mutex lock;
    std::condition_variable chunk_done, chunk_written;
    std::deque<Chunk> pending;
    int32_t next_first;        // the first numerator of the next chunk to hand out
    const size_t most_pending; // chunks handed out and not yet written, at most
};

void append_match(void *context, int32_t numerator, int32_t denominator)
{
    Chunk &chunk = *static_cast<Chunk *>(context);
    ++chunk.matches;
    if (chunk.lines.capacity() == 0)
        chunk.lines.reserve(4096);
    // The bytes printf's "%d %d\n" gives, which quotient-search prints.
    char digits[16];
    chunk.lines.append(digits, std::to_chars(digits, digits + sizeof digits, numerator).ptr);
    chunk.lines += ' ';
    chunk.lines.append(digits, std::to_chars(digits, digits + sizeof digits, denominator).ptr);
    chunk.lines += '\n';
}

void count_match(void *context, int32_t, int32_t)
{
    ++static_cast<Chunk *>(context)->matches;
}

// Each thread takes the next chunk, unless as many as allowed are waiting to be written, searches
// it without the lock, and hands its lines back.
void work(Shared &shared)
{
    std::unique_lock<std::mutex> held(shared.lock);
    for (;;) {
        shared.chunk_written.wait(held, [&shared] {
            return shared.stop.load() || shared.next_first > shared.search.last_numerator ||
                   shared.pending.size() < shared.most_pending;
        });
        if (shared.stop.load() || shared.next_first > shared.search.last_numerator)
            return;
        const int32_t first = shared.next_first;
        const int32_t last = static_cast<int32_t>(
            std::min<int64_t>(int64_t{first} + shared.chunk_numerators - 1, shared.search.last_numerator));
        shared.next_first = last + 1;
        shared.pending.push_back(chunk_of(first, last));
        Chunk &chunk = shared.pending.back(); // a deque's elements stay where they are as it grows
        held.unlock();

        Chunk found = chunk_of(first, last);
        const ParallelSearch &search = shared.search;
        found.last_searched = quotient_search_value(search.reference, search.bound, first, last,
                                                    search.count_only ? count_match : append_match, &found,
                                                    search.kernel, &shared.stop);

        held.lock();
        found.done = true;
        chunk = std::move(found);
        shared.chunk_done.notify_all();
    }
}

// The errno of a write that just failed; on Windows a pipe whose reader has gone, which Microsoft's
// C library reports as EINVAL, is the broken pipe it is.
int write_errno()
{
#if defined(_WIN32)
    if (_doserrno == ERROR_BROKEN_PIPE || _doserrno == ERROR_NO_DATA || _doserrno == ERROR_PIPE_NOT_CONNECTED)
        return EPIPE;
#endif
    return errno != 0 ? errno : EIO;
}

// Writes the lines; false, with the reason, where the stream says a write failed.
bool write_lines(std::FILE *out, const std::string &lines, int &write_error)
{
    errno = 0;
#if defined(_WIN32)
    _doserrno = 0;
#endif
    if (!lines.empty())
        std::fwrite(lines.data(), 1, lines.size(), out);
    if (std::ferror(out) == 0)
        return true;
    write_error = write_errno();
    return false;
}

// A chunk is a few blocks of numerators, or fewer where the range is small, so that every thread
// has several: the threads share the work evenly, and a stop or a progress line waits for little.
int32_t chunk_numerators(const ParallelSearch &search)
{
    const int64_t numerators = int64_t{search.last_numerator} - search.first_numerator + 1;
    const int64_t even_share = (numerators + int64_t{search.threads} * 8 - 1) / (int64_t{search.threads} * 8);
    return static_cast<int32_t>(std::clamp<int64_t>(even_share, 1024, 16384));
}

} // namespace

ParallelResult search_in_parallel(const ParallelSearch &search, std::FILE *out, std::atomic<bool> &stop,
                                  const ProgressCallback &progress)
{
    Shared shared(search, stop, chunk_numerators(search));
    std::vector<std::thread> threads;
    for (int thread = 0; thread < search.threads; ++thread)
        threads.emplace_back(work, std::ref(shared));

    ParallelResult result{search.first_numerator - 1, 0, 0};
    int64_t numerators_done = 0;
    constexpr auto kTick = std::chrono::milliseconds(100);
    auto next_tick = std::chrono::steady_clock::now() + kTick;
    std::unique_lock<std::mutex> held(shared.lock);
    for (bool ended = false; !ended;) {
        // Write every chunk that is done and has none before it waiting, without the lock; the
        // chunk stays first in line until its lines are written. A chunk stopped before its end
        // is the last written.
        while (!ended && !shared.pending.empty() && shared.pending.front().done) {
            Chunk &chunk = shared.pending.front();
            const std::string lines = std::move(chunk.lines);
            held.unlock();
            const bool written = search.count_only || write_lines(out, lines, result.write_error);
            held.lock();
            if (!written) {
                stop = true;
                ended = true;
                break;
            }
            result.last_written = chunk.last_searched;
            result.matches += chunk.matches;
            numerators_done += int64_t{chunk.last_searched} - chunk.first + 1;
            ended = chunk.last_searched != chunk.last;
            shared.pending.pop_front();
            shared.chunk_written.notify_all();
        }
        // Done, or stopped with nothing left in hand: the threads take no more once stop is set.
        if (ended || (shared.pending.empty() && (stop.load() || shared.next_first > search.last_numerator)))
            break;
        // Woken when a chunk is done, and every tick, since a signal sets stop without waking anyone.
        shared.chunk_done.wait_until(held, next_tick);
        if (stop.load())
            shared.chunk_written.notify_all();
        const auto now = std::chrono::steady_clock::now();
        if (now >= next_tick) {
            next_tick = now + kTick;
            if (progress && !stop.load()) {
                const int64_t done = numerators_done;
                held.unlock();
                progress(done);
                held.lock();
            }
        }
    }
    stop = true;
    shared.chunk_written.notify_all();
    held.unlock();
    for (std::thread &thread : threads)
        thread.join();
    return result;
}
