#include "parallel_search.h"

#include "write_errors.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <numeric>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#if defined(_WIN32)
#include <io.h>
#else
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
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

// The pairs a thread's chunk in hand has searched, stored by the search; on a cache line of its own,
// as each thread writes its own every few milliseconds.
struct alignas(64) InFlight {
    std::atomic<int64_t> pairs{0};
};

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
    int64_t pairs_of_chunks_done = 0;
    bool out_of_memory = false;
};

// What the search's callback adds a chunk's matches to. Lines are appended as they come; where one
// cannot be had, the lines of its numerator are taken back, so that the chunk keeps whole
// numerators only, and the search is asked to stop: the chunk then ends before that numerator.
struct ChunkSearch {
    Chunk &chunk;
    const ParallelSearch &search;
    Shared &shared;
    int32_t numerator = 0;              // the numerator of the latest match
    size_t numerator_lines = 0;         // where its lines begin
    int64_t matches_before = 0;         // the matches before it
    int32_t first_not_kept = INT32_MAX; // the numerator whose lines could not be kept
};

void add_match(void *context, int32_t numerator, int32_t denominator)
{
    ChunkSearch &found = *static_cast<ChunkSearch *>(context);
    if (found.search.lowest_terms && std::gcd(numerator, denominator) != 1)
        return;
    if (numerator >= found.first_not_kept)
        return;
    Chunk &chunk = found.chunk;
    if (numerator != found.numerator) {
        found.numerator = numerator;
        found.numerator_lines = chunk.lines.size();
        found.matches_before = chunk.matches;
    }
    ++chunk.matches;
    if (found.search.count_only)
        return;
    try {
        if (chunk.lines.capacity() == 0)
            chunk.lines.reserve(4096);
        // The bytes printf's "%d %d\n" gives, which quotient-search prints.
        char digits[16];
        chunk.lines.append(digits, std::to_chars(digits, digits + sizeof digits, numerator).ptr);
        chunk.lines += ' ';
        chunk.lines.append(digits, std::to_chars(digits, digits + sizeof digits, denominator).ptr);
        chunk.lines += '\n';
    } catch (const std::bad_alloc &) {
        // Shrinking allocates nothing.
        chunk.lines.resize(found.numerator_lines);
        chunk.matches = found.matches_before;
        found.first_not_kept = numerator;
        // Said before the stop, so that whoever sees the stop sees why.
        {
            std::lock_guard<std::mutex> held(found.shared.lock);
            found.shared.out_of_memory = true;
        }
        found.shared.stop = true;
    }
}

// Takes the next chunk, unless as many as allowed are waiting to be written or there is none,
// searches it without the lock, and hands its lines back; false when it took none. Called with the
// lock held, and returns with it held.
bool search_next_chunk(Shared &shared, std::unique_lock<std::mutex> &held, InFlight &in_flight)
{
    if (shared.stop.load() || shared.next_first > shared.search.last_numerator ||
        shared.pending.size() >= shared.most_pending)
        return false;
    const int32_t first = shared.next_first;
    const int32_t last = static_cast<int32_t>(
        std::min<int64_t>(int64_t{first} + shared.chunk_numerators - 1, shared.search.last_numerator));
    try {
        shared.pending.push_back(chunk_of(first, last));
    } catch (const std::bad_alloc &) {
        shared.out_of_memory = true;
        shared.stop = true;
        shared.chunk_done.notify_all();
        return false;
    }
    shared.next_first = last + 1;
    Chunk &chunk = shared.pending.back(); // a deque's elements stay where they are as it grows
    held.unlock();

    Chunk found = chunk_of(first, last);
    ChunkSearch context{found, shared.search, shared};
    const ParallelSearch &search = shared.search;
    const int32_t last_searched =
        quotient_search_value(search.reference, search.bound, first, last, add_match, &context, search.kernel,
                              &shared.stop, &in_flight.pairs);
    found.last_searched = std::min(last_searched, context.first_not_kept - 1);

    held.lock();
    in_flight.pairs.store(0, std::memory_order_relaxed);
    shared.pairs_of_chunks_done += (int64_t{found.last_searched} - first + 1) * search.bound;
    found.done = true;
    chunk = std::move(found);
    shared.chunk_done.notify_all();
    return true;
}

// Each thread searches chunks until there are none left, or the search stops.
void work(Shared &shared, InFlight &in_flight)
{
    std::unique_lock<std::mutex> held(shared.lock);
    for (;;) {
        shared.chunk_written.wait(held, [&shared] {
            return shared.stop.load() || shared.next_first > shared.search.last_numerator ||
                   shared.pending.size() < shared.most_pending;
        });
        if (!search_next_chunk(shared, held, in_flight))
            return;
    }
}

// A write of one piece: all of it, or the reason it failed. A short write (a disk that filled up)
// is taken back where the descriptor is a file, so that what was written ends with a whole line.
// A signal's interruption is a failure only once the search has been asked to stop: otherwise the
// write is tried again.
bool write_piece(int descriptor, const char *data, size_t size, const std::atomic<bool> &stop,
                 int &write_error)
{
    size_t written = 0;
    while (written < size) {
        clear_write_errno();
#if defined(_WIN32)
        const int got = _write(descriptor, data + written, static_cast<unsigned>(size - written));
#else
        const ssize_t got = write(descriptor, data + written, size - written);
#endif
        if (got > 0) {
            written += static_cast<size_t>(got);
            continue;
        }
        // Interrupted by a signal: the search's own stop is no failure, and any other signal's is
        // tried again.
        if (got < 0 && errno == EINTR) {
            if (stop.load())
                return false;
            continue;
        }
        write_error = write_errno();
#if !defined(_WIN32)
        struct stat status {};
        if (written > 0 && fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode)) {
            const off_t end = lseek(descriptor, 0, SEEK_CUR);
            if (end >= static_cast<off_t>(written) &&
                ftruncate(descriptor, end - static_cast<off_t>(written)) == 0)
                lseek(descriptor, end - static_cast<off_t>(written), SEEK_SET);
        }
#endif
        return false;
    }
    return true;
}

// The numerator of the line that begins at start.
int32_t numerator_at(const std::string &lines, size_t start)
{
    int32_t numerator = 0;
    std::from_chars(lines.data() + start, lines.data() + lines.size(), numerator);
    return numerator;
}

// Writes a chunk's lines in pieces that end where a numerator's lines end, each at most the 4096
// bytes a pipe takes whole (PIPE_BUF) unless one numerator's lines are longer: a signal that
// interrupts a write then leaves whole numerators written. Returns the last numerator whose lines
// are all written: last_searched, or less where a write failed (which sets write_error) or was
// interrupted by the search's stop.
int32_t write_lines(int descriptor, const std::string &lines, int32_t first, int32_t last_searched,
                    const std::atomic<bool> &stop, int &write_error)
{
    constexpr size_t kPiece = 4096;
    size_t start = 0;
    while (start < lines.size()) {
        // The piece grows by whole numerators while it fits.
        size_t end = start;
        while (end < lines.size()) {
            const int32_t numerator = numerator_at(lines, end);
            size_t next = end;
            while (next < lines.size() && numerator_at(lines, next) == numerator)
                next = lines.find('\n', next) + 1;
            if (end > start && next - start > kPiece)
                break;
            end = next;
        }
        if (!write_piece(descriptor, lines.data() + start, end - start, stop, write_error))
            return std::max(first, numerator_at(lines, start)) - 1;
        start = end;
    }
    return last_searched;
}

// The chunk's size: a few blocks of numerators, or fewer where the range is small, so that every
// thread has several and a stop or a progress line waits for little; where the range is smaller
// still, one chunk a thread, of whole vectors of numerators for the screens (32 lanes at the
// widest) and of single numerators for the scalar loops, whose rows are long.
int32_t chunk_numerators(const ParallelSearch &search)
{
    const int64_t numerators = int64_t{search.last_numerator} - search.first_numerator + 1;
    const int64_t threads = search.threads;
    const int64_t eight_a_thread = (numerators + threads * 8 - 1) / (threads * 8);
    const int64_t one_a_thread = (numerators + threads - 1) / threads;
    const SearchKernel &kernel =
        search.kernel != nullptr ? *search.kernel : select_search_kernel(search.bound);
    constexpr int64_t kVector = 32;
    const int64_t smallest = kernel.screens && search.bound <= kernel.max_bound
                                 ? std::min<int64_t>(1024, (one_a_thread + kVector - 1) / kVector * kVector)
                                 : 1;
    return static_cast<int32_t>(std::clamp<int64_t>(eight_a_thread, smallest, 16384));
}

#if !defined(_WIN32)
// The signals that stop the search reach the writing thread only, so that they interrupt a write
// that waits on a pipe nobody reads; the threads started here inherit the mask.
struct InterruptsBlocked {
    sigset_t previous;
    InterruptsBlocked()
    {
        sigset_t interrupts;
        sigemptyset(&interrupts);
        sigaddset(&interrupts, SIGINT);
        sigaddset(&interrupts, SIGTERM);
        sigaddset(&interrupts, SIGHUP);
        pthread_sigmask(SIG_BLOCK, &interrupts, &previous);
    }
    ~InterruptsBlocked() { pthread_sigmask(SIG_SETMASK, &previous, nullptr); }
};
#endif

// The threads, joined however the search ends, once they have been told to stop.
struct Workers {
    Shared &shared;
    std::vector<std::thread> threads;
    ~Workers()
    {
        {
            std::lock_guard<std::mutex> held(shared.lock);
            shared.stop = true;
        }
        shared.chunk_written.notify_all();
        for (std::thread &thread : threads)
            thread.join();
    }
};

ParallelResult search_with(Shared &shared, std::FILE *out, const SearchEvents &events)
{
    const ParallelSearch &search = shared.search;
    std::atomic<bool> &stop = shared.stop;
    ParallelResult result{search.first_numerator - 1, 0, 0, false};
    // One for each thread, and one for this thread, should it search.
    std::unique_ptr<InFlight[]> in_flight(new (std::nothrow)
                                              InFlight[static_cast<size_t>(search.threads) + 1]);
    if (in_flight == nullptr)
        throw std::bad_alloc();
    Workers workers{shared, {}};
    workers.threads.reserve(static_cast<size_t>(search.threads));
    {
#if !defined(_WIN32)
        const InterruptsBlocked blocked;
#endif
        // A thread that cannot be started (no memory for its stack, a limit on processes) leaves
        // the search to those that could; where none could, this thread searches between writes.
        for (int thread = 0; thread < search.threads; ++thread) {
            try {
                workers.threads.emplace_back(work, std::ref(shared),
                                             std::ref(in_flight[static_cast<size_t>(thread)]));
            } catch (const std::system_error &) {
                break;
            } catch (const std::bad_alloc &) {
                break;
            }
        }
    }
    const int started = static_cast<int>(workers.threads.size());
    if (started < search.threads && events.fewer_threads)
        events.fewer_threads(std::max(started, 1), search.threads);
    InFlight &own = in_flight[static_cast<size_t>(search.threads)];

#if defined(_WIN32)
    const int descriptor = _fileno(out);
#else
    const int descriptor = fileno(out);
#endif
    constexpr auto kTick = std::chrono::milliseconds(100);
    auto next_tick = std::chrono::steady_clock::now() + kTick;
    std::unique_lock<std::mutex> held(shared.lock);
    for (bool ended = false; !ended;) {
        if (started == 0)
            search_next_chunk(shared, held, own);
        // Write every chunk that is done and has none before it waiting, without the lock; the
        // chunk stays first in line until its lines are written. A chunk stopped before its end
        // is the last written.
        while (!ended && !shared.pending.empty() && shared.pending.front().done) {
            Chunk &chunk = shared.pending.front();
            const std::string lines = std::move(chunk.lines);
            held.unlock();
            const int32_t last_written = search.count_only
                                             ? chunk.last_searched
                                             : write_lines(descriptor, lines, chunk.first,
                                                           chunk.last_searched, stop, result.write_error);
            held.lock();
            if (last_written != chunk.last_searched) {
                // Part of the chunk was written: whole numerators, up to last_written.
                stop = true;
                ended = true;
                result.last_written = std::max(result.last_written, last_written);
                break;
            }
            result.last_written = chunk.last_searched;
            result.matches += chunk.matches;
            ended = chunk.last_searched != chunk.last;
            shared.pending.pop_front();
            shared.chunk_written.notify_all();
        }
        // Done, or stopped with nothing left in hand: the threads take no more once stop is set.
        if (ended || (shared.pending.empty() && (stop.load() || shared.next_first > search.last_numerator)))
            break;
        // Woken when a chunk is done, and every tick, since a signal sets stop without waking anyone.
        if (started != 0)
            shared.chunk_done.wait_until(held, next_tick);
        if (stop.load())
            shared.chunk_written.notify_all();
        const auto now = std::chrono::steady_clock::now();
        if (now >= next_tick) {
            next_tick = now + kTick;
            if (events.progress && !stop.load()) {
                int64_t pairs = shared.pairs_of_chunks_done;
                for (int thread = 0; thread < started; ++thread)
                    pairs += in_flight[static_cast<size_t>(thread)].pairs.load(std::memory_order_relaxed);
                held.unlock();
                events.progress(pairs);
                held.lock();
            }
        }
    }
    result.out_of_memory = shared.out_of_memory;
    return result;
}

} // namespace

ParallelResult search_in_parallel(const ParallelSearch &search, std::FILE *out, std::atomic<bool> &stop,
                                  const SearchEvents &events)
{
    try {
        Shared shared(search, stop, chunk_numerators(search));
        return search_with(shared, out, events);
    } catch (const std::bad_alloc &) {
        // Only the chunks' queue and the threads' counters are allocated outside a guard of their
        // own, before any thread starts or any line is written.
        stop = true;
        return ParallelResult{search.first_numerator - 1, 0, 0, true};
    }
}
