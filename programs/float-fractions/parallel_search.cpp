#include "parallel_search.h"

#include "pieces.h"
#include "write_errors.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>

#if defined(_WIN32)
#include <io.h>
#else
#include <poll.h>
#include <signal.h>
#include <unistd.h>
#endif

namespace {

// Where one numerator's lines end in its chunk's text.
struct NumeratorEnd {
    int64_t numerator;
    size_t end;
};

// One chunk's matches, kept until every chunk before it is written: by the exhaustive search its
// lines, by rows its runs of numerators and their denominators, whose lines are made as they are
// written, so that a chunk takes the same memory however many matches its rows have.
struct Chunk {
    int64_t first = 0, last = 0; // its numerators
    int64_t last_searched = 0;   // last, or less if the search was stopped in it
    bool done = false;
    MatchCount matches = 0; // counted; lines written are counted as they are written
    std::string lines;
    // In order, one for each numerator with lines: the text is written in pieces that end there.
    std::vector<NumeratorEnd> ends;
    std::vector<RowRun> runs;
};

Chunk chunk_of(int64_t first, int64_t last)
{
    Chunk chunk;
    chunk.first = first;
    chunk.last = last;
    chunk.last_searched = first - 1;
    return chunk;
}

// How far a thread's chunk in hand has got, stored by the search: the pairs by the exhaustive
// search, the numerators by rows. On a cache line of its own, as each thread writes its own every
// few milliseconds.
struct alignas(64) InFlight {
    std::atomic<int64_t> searched{0};
};

// What the threads share, under the lock: the chunks handed out and not yet written, oldest first.
struct Shared {
    Shared(const ParallelSearch &search_, std::atomic<bool> &stop_)
        : search(search_), stop(stop_),
          kernel(search_.question.exhaustive ? &exhaustive_kernel(search_.question) : nullptr),
          chunks(chunk_numerators(search_.question, search_.numerators, search_.threads)),
          most_pending(static_cast<size_t>(std::min(search_.threads, 64)) * 2)
    {
    }

    const ParallelSearch &search;
    std::atomic<bool> &stop;
    const SearchKernel *kernel; // null by rows
    const Chunks chunks;
    std::mutex lock;
    std::condition_variable chunk_done, chunk_written;
    std::deque<Chunk> pending;
    int64_t next_chunk = 0; // the index of the next chunk to hand out
    // Chunks handed out and not yet written, at most: two a thread, for no more than 64 threads,
    // so that the chunks waiting stay within a few MiB however many threads were asked for.
    const size_t most_pending;
    int64_t numerators_of_chunks_done = 0;
    size_t piece = 4096; // the largest piece a write of rows' lines sends (largest_piece)
    bool out_of_memory = false;

    bool all_handed_out() const { return chunks.first(next_chunk) > search.numerators.last; }
    bool may_take() const { return stop.load() || all_handed_out() || pending.size() < most_pending; }
};

// Memory ran out: said before the stop, so that whoever sees the stop sees why. Called with the
// lock held.
void stop_for_memory(Shared &shared)
{
    shared.out_of_memory = true;
    shared.stop = true;
    shared.chunk_done.notify_all();
}

// What the search's callback adds a chunk's matches to. Lines are appended as they come; where one
// cannot be had, the lines of its numerator are taken back, so that the chunk keeps whole
// numerators only, and the search is asked to stop: the chunk then ends before that numerator.
struct ChunkSearch {
    Chunk &chunk;
    Shared &shared;
    int64_t numerator = 0;              // the numerator of the latest match
    size_t numerator_lines = 0;         // where its lines begin
    MatchCount matches_before = 0;      // the matches before it
    // The numerator whose matches could not be kept.
    int64_t first_not_kept = INT64_MAX;
};

void add_match(void *context, int32_t numerator, int32_t denominator)
{
    ChunkSearch &found = *static_cast<ChunkSearch *>(context);
    const Question &question = found.shared.search.question;
    if (!prints(question, numerator, denominator) || numerator >= found.first_not_kept)
        return;
    Chunk &chunk = found.chunk;
    try {
        if (numerator != found.numerator) {
            found.numerator = numerator;
            found.numerator_lines = chunk.lines.size();
            found.matches_before = chunk.matches;
            if (!question.count)
                chunk.ends.push_back({numerator, chunk.lines.size()});
        }
        ++chunk.matches;
        if (question.count)
            return;
        if (chunk.lines.capacity() == 0)
            chunk.lines.reserve(4096);
        append_line(chunk.lines, numerator, denominator);
        chunk.ends.back().end = chunk.lines.size();
    } catch (const std::bad_alloc &) {
        // Shrinking allocates nothing.
        chunk.lines.resize(found.numerator_lines);
        chunk.matches = found.matches_before;
        if (!chunk.ends.empty() && chunk.ends.back().numerator == numerator)
            chunk.ends.pop_back();
        found.first_not_kept = numerator;
        std::lock_guard<std::mutex> held(found.shared.lock);
        stop_for_memory(found.shared);
    }
}

// The next chunk, put last in line, or null where the search stops or none is left. Called with
// the lock held.
Chunk *take_chunk(Shared &shared)
{
    const int64_t first = shared.chunks.first(shared.next_chunk);
    if (shared.stop.load() || first > shared.search.numerators.last)
        return nullptr;
    const int64_t last = shared.chunks.first(shared.next_chunk + 1) - 1;
    try {
        shared.pending.push_back(chunk_of(first, last));
    } catch (const std::bad_alloc &) {
        stop_for_memory(shared);
        return nullptr;
    }
    ++shared.next_chunk;
    return &shared.pending.back(); // a deque's elements stay where they are as it grows
}

// A run of rows kept for the writer; where it cannot be, the chunk ends before it, as a chunk
// of lines does.
void add_run(void *context, const RowRun &run)
{
    ChunkSearch &found = *static_cast<ChunkSearch *>(context);
    if (run.first_numerator >= found.first_not_kept)
        return;
    try {
        found.chunk.runs.push_back(run);
    } catch (const std::bad_alloc &) {
        found.first_not_kept = run.first_numerator;
        std::lock_guard<std::mutex> held(found.shared.lock);
        stop_for_memory(found.shared);
    }
}

// The matches of a run in lowest terms, a row at a time, so that a stop is seen within a row.
MatchCount count_in_lowest_terms(const Question &question, const RowRun &run, const std::atomic<bool> &stop,
                                 int64_t &last_counted)
{
    MatchCount matches = 0;
    for (int64_t numerator = run.first_numerator; numerator <= run.last_numerator; ++numerator) {
        if (stop.load(std::memory_order_relaxed))
            return matches;
        for (int64_t j = run.denominators.first; j <= run.denominators.last; ++j)
            matches += prints(question, numerator, j) ? 1 : 0;
        last_counted = numerator;
    }
    return matches;
}

// A chunk's matches by rows: their runs, or with --count their number.
int64_t search_chunk_by_rows(Shared &shared, Chunk &found, ChunkSearch &context, InFlight &in_flight)
{
    const Question &question = shared.search.question;
    if (!question.count)
        return search_rows(question.format, question.value, question.bound, found.first, found.last, add_run,
                           &context, &shared.stop, &in_flight.searched);
    int64_t last_searched = found.first - 1;
    if (!question.lowest_terms) {
        found.matches = count_by_rows(question.format, question.value, question.bound, found.first, found.last,
                                      last_searched, &shared.stop, &in_flight.searched);
        return last_searched;
    }
    // Runs found first, then counted a row at a time: a run's rows can be many, its matches more.
    const int64_t runs_to = search_rows(question.format, question.value, question.bound, found.first, found.last,
                                        add_run, &context, &shared.stop, &in_flight.searched);
    for (const RowRun &run : found.runs) {
        int64_t counted = run.first_numerator - 1;
        found.matches += count_in_lowest_terms(question, run, shared.stop, counted);
        if (counted != run.last_numerator)
            return counted;
    }
    found.runs.clear();
    return runs_to;
}

// A chunk's matches, searched without the lock.
Chunk search_chunk(Shared &shared, const Chunk &taken, InFlight &in_flight)
{
    Chunk found = chunk_of(taken.first, taken.last);
    ChunkSearch context{found, shared};
    const ParallelSearch &search = shared.search;
    const int64_t last_searched =
        shared.kernel != nullptr
            ? quotient_search_format(search.question.format, search.question.value,
                                     static_cast<int32_t>(search.question.bound), static_cast<int32_t>(taken.first),
                                     static_cast<int32_t>(taken.last), add_match, &context, shared.kernel,
                                     &shared.stop, &in_flight.searched)
            : search_chunk_by_rows(shared, found, context, in_flight);
    found.last_searched = std::min(last_searched, context.first_not_kept - 1);
    found.done = true;
    return found;
}

// The chunk's lines handed back, for the writer. Called with the lock held.
void hand_back(Shared &shared, Chunk &taken, Chunk &&found, InFlight &in_flight)
{
    in_flight.searched.store(0, std::memory_order_relaxed);
    shared.numerators_of_chunks_done += found.last_searched - found.first + 1;
    taken = std::move(found);
    shared.chunk_done.notify_all();
}

// Takes a chunk, searches it without the lock and hands it back; false where there was none to
// take. Called with the lock held, which it holds again when it returns.
bool search_one_chunk(Shared &shared, std::unique_lock<std::mutex> &held, InFlight &in_flight)
{
    Chunk *taken = take_chunk(shared);
    if (taken == nullptr)
        return false;
    held.unlock();
    Chunk found = search_chunk(shared, *taken, in_flight);
    held.lock();
    hand_back(shared, *taken, std::move(found), in_flight);
    return true;
}

// Each thread searches chunks, no more at once than may wait to be written, until there are none
// left or the search stops.
void work(Shared &shared, InFlight &in_flight)
{
    std::unique_lock<std::mutex> held(shared.lock);
    do
        shared.chunk_written.wait(held, [&shared] { return shared.may_take(); });
    while (search_one_chunk(shared, held, in_flight));
}

// A write of one piece: all of it, or the reason it failed. A short write (a disk that filled up)
// is taken back where the descriptor is a file, so that what was written ends with a whole line.
// A signal's interruption is a failure only once the search has been asked to stop: otherwise the
// write is tried again.
bool write_piece(int descriptor, const char *data, size_t size, const std::atomic<bool> &stop,
                 int &write_error, uint64_t *checksum = nullptr)
{
    size_t written = 0;
    while (written < size) {
#if !defined(_WIN32)
        // A write waits only where the output takes more, or until the search is asked to stop: a
        // signal that comes just before a write to a pipe nobody reads would interrupt nothing,
        // and the write would wait for ever. Once stopped, what the output still takes at once is
        // written, so that the lines of every numerator searched go out where they can.
        for (;;) {
            pollfd output{descriptor, POLLOUT, 0};
            const int ready = poll(&output, 1, stop.load() ? 0 : 100);
            // Ready, or a descriptor that poll cannot tell of, which the write then reports.
            if (ready > 0 || (ready < 0 && errno != EINTR))
                break;
            if (stop.load())
                return false;
        }
#endif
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
    // What is written whole goes into the checksum, where there is one (pieces.h).
    if (checksum != nullptr)
        *checksum = fnv1a_64(*checksum, data, size);
    return true;
}

// Writes a chunk's lines in pieces that end where a numerator's lines end, each at most the 4096
// bytes a pipe takes whole (PIPE_BUF) unless one numerator's lines are longer: a signal that
// interrupts a write then leaves whole numerators written. Returns the last numerator whose lines
// are all written: last_searched, or less where a write failed (which sets write_error) or was
// interrupted by the search's stop. What is written goes into checksum, where there is one.
int64_t write_lines(int descriptor, const Chunk &chunk, const std::atomic<bool> &stop, int &write_error,
                    uint64_t *checksum)
{
    constexpr size_t kPiece = 4096;
    size_t start = 0;
    for (size_t first = 0; first < chunk.ends.size();) {
        // The piece holds the lines of the numerators first .. next - 1, as many as fit.
        size_t next = first + 1;
        while (next < chunk.ends.size() && chunk.ends[next].end - start <= kPiece)
            ++next;
        const size_t end = chunk.ends[next - 1].end;
        if (!write_piece(descriptor, chunk.lines.data() + start, end - start, stop, write_error, checksum))
            return chunk.ends[first].numerator - 1;
        start = end;
        first = next;
    }
    return chunk.last_searched;
}

// The largest piece a write sends: into a pipe or a socket the 4096 bytes (PIPE_BUF) that it
// takes whole, so that a write a signal interrupts leaves no line cut; elsewhere (a file, a
// terminal), where a write is not cut short by a signal, 64 KiB, which halves the time of a dense
// listing's system calls.
size_t largest_piece(int descriptor)
{
#if defined(_WIN32)
    struct _stat64 status {};
    const bool pipe = _fstat64(descriptor, &status) != 0 || (status.st_mode & _S_IFIFO) != 0;
#else
    struct stat status {};
    const bool pipe = fstat(descriptor, &status) != 0 || S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode);
#endif
    return pipe ? 4096 : 65536;
}

// The lines of runs of rows, made as they are written, a numerator's prefix once and each
// denominator's digits counted up in place, as seq counts: at the pace of the output. They go out
// in pieces of at most the largest piece that end with a line, and where they can, with a
// numerator's last line, as the exhaustive search's lines do.
class RunWriter {
  public:
    RunWriter(int descriptor, size_t piece, const std::atomic<bool> &stop, int &write_error, int64_t written_through,
              uint64_t *checksum)
        : descriptor_(descriptor), piece_(std::min(piece, sizeof buffer_)), stop_(stop), write_error_(write_error),
          written_through_(written_through), checksum_(checksum)
    {
    }

    // Puts the numerator's lines for the denominators in hand, writing pieces as they fill; false
    // where a write failed or was interrupted by the search's stop.
    bool numerator(const Question &question, int64_t numerator, Denominators denominators, MatchCount &matches)
    {
        char prefix[24];
        char *prefix_end = std::to_chars(prefix, prefix + sizeof prefix - 1, numerator).ptr;
        *prefix_end++ = ' ';
        const size_t prefix_size = static_cast<size_t>(prefix_end - prefix);
        char digits[24];
        size_t digit_count =
            static_cast<size_t>(std::to_chars(digits, digits + sizeof digits, denominators.first).ptr - digits);
        for (int64_t j = denominators.first; j <= denominators.last; ++j) {
            if (!question.lowest_terms || prints(question, numerator, j)) {
                if (used_ + prefix_size + digit_count + 1 > piece_ && !flush())
                    return false;
                std::memcpy(buffer_ + used_, prefix, prefix_size);
                std::memcpy(buffer_ + used_ + prefix_size, digits, digit_count);
                used_ += prefix_size + digit_count;
                buffer_[used_++] = '\n';
                ++matches;
            }
            count_up(digits, digit_count);
        }
        whole_ = used_;
        whole_numerator_ = numerator;
        return true;
    }

    // Writes what is in hand; false where it could not be written.
    bool finish() { return flush(); }

    // The last numerator whose lines are all written.
    int64_t written_through() const { return written_through_; }

  private:
    // The decimal digits one more.
    static void count_up(char *digits, size_t &count)
    {
        size_t at = count;
        while (at > 0 && digits[at - 1] == '9')
            digits[--at] = '0';
        if (at > 0) {
            ++digits[at - 1];
            return;
        }
        std::memmove(digits + 1, digits, count);
        digits[0] = '1';
        ++count;
    }

    // Writes the piece in hand: up to the end of the last whole numerator in it, or where a
    // numerator's lines alone fill it, all of it.
    bool flush()
    {
        const size_t piece = whole_ > 0 ? whole_ : used_;
        if (piece == 0)
            return true;
        if (!write_piece(descriptor_, buffer_, piece, stop_, write_error_, checksum_))
            return false;
        if (whole_ > 0)
            written_through_ = whole_numerator_;
        std::memmove(buffer_, buffer_ + piece, used_ - piece);
        used_ -= piece;
        whole_ = 0;
        return true;
    }

    char buffer_[65536];
    int descriptor_;
    size_t piece_;
    const std::atomic<bool> &stop_;
    int &write_error_;
    int64_t written_through_;
    uint64_t *checksum_; // what is written goes into it, where there is one
    size_t used_ = 0;              // bytes in hand
    size_t whole_ = 0;             // of them, those of whole numerators
    int64_t whole_numerator_ = 0; // the numerator whose lines end there
};

// Writes a chunk's runs, numerator by numerator, adding the lines written to matches. Returns the
// last numerator whose lines are all written: last_searched, or less where a write failed (which
// sets write_error) or the search's stop came, after which no numerator is begun.
int64_t write_runs(int descriptor, size_t piece, const Question &question, const Chunk &chunk,
                   const std::atomic<bool> &stop, int &write_error, MatchCount &matches, uint64_t *checksum)
{
    RunWriter writer(descriptor, piece, stop, write_error, chunk.first - 1, checksum);
    for (const RowRun &run : chunk.runs)
        for (int64_t numerator = run.first_numerator; numerator <= run.last_numerator; ++numerator) {
            // The numerators before this one with no lines are written too, once what is in hand is.
            if (stop.load(std::memory_order_relaxed))
                return writer.finish() ? numerator - 1 : writer.written_through();
            if (!writer.numerator(question, numerator, run.denominators, matches))
                return writer.written_through();
        }
    return writer.finish() ? chunk.last_searched : writer.written_through();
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

// Starts the threads, each with its counter of how far its chunk has got. A thread that cannot be started (no
// memory for its stack, a limit on processes) leaves the search to those that could.
void start_workers(Workers &workers, InFlight *in_flight)
{
    const int threads = workers.shared.search.threads;
    workers.threads.reserve(static_cast<size_t>(threads));
#if !defined(_WIN32)
    const InterruptsBlocked blocked;
#endif
    for (int thread = 0; thread < threads; ++thread) {
        try {
            workers.threads.emplace_back(work, std::ref(workers.shared),
                                         std::ref(in_flight[static_cast<size_t>(thread)]));
        } catch (const std::system_error &) {
            return;
        } catch (const std::bad_alloc &) {
            return;
        }
    }
}

// Writes, without the lock, every chunk that is done and has none before it waiting; a chunk stays
// first in line until its lines are written. True where the search ends here: a write failed or
// was interrupted, or the chunk written was cut short by a stop. Called with the lock held.
bool write_ready_chunks(Shared &shared, std::unique_lock<std::mutex> &held, int descriptor, ParallelResult &result,
                        const SearchEvents &events)
{
    while (!shared.pending.empty() && shared.pending.front().done) {
        const Chunk &chunk = shared.pending.front();
        held.unlock();
        MatchCount lines_written = 0;
        // With --record, the checksum of what is written: a chunk cut short ends the search,
        // which then has no record.
        uint64_t *checksum = shared.search.question.record ? &result.checksum : nullptr;
        const int64_t last_written = shared.kernel != nullptr
                                         ? write_lines(descriptor, chunk, shared.stop, result.write_error, checksum)
                                         : write_runs(descriptor, shared.piece, shared.search.question, chunk,
                                                      shared.stop, result.write_error, lines_written, checksum);
        if (last_written == chunk.last_searched && events.chunk_written)
            events.chunk_written(last_written);
        held.lock();
        result.last_written = std::max(result.last_written, last_written);
        if (last_written != chunk.last_searched) {
            shared.stop = true;
            return true;
        }
        result.matches += chunk.runs.empty() ? chunk.matches : lines_written;
        const bool cut_short = chunk.last_searched != chunk.last;
        shared.pending.pop_front();
        // One chunk written lets one more be taken: waking every waiting thread for it would have
        // thousands of them (-j 4096 on one CPU) queue on the lock for each chunk, all but one in
        // vain. A stop wakes them all (search_with, ~Workers).
        shared.chunk_written.notify_one();
        if (cut_short)
            return true;
    }
    return false;
}

// The numerators searched so far, those of the chunks in hand included, in part: the kernels say
// how far they have got in pairs, a bound of them a numerator. Called with the lock held.
double numerators_searched(const Shared &shared, const InFlight *in_flight, int started)
{
    int64_t in_hand = 0;
    for (int thread = 0; thread < started; ++thread)
        in_hand += in_flight[thread].searched.load(std::memory_order_relaxed);
    const double scale = shared.kernel != nullptr ? static_cast<double>(shared.search.question.bound) : 1.0;
    return static_cast<double>(shared.numerators_of_chunks_done) + static_cast<double>(in_hand) / scale;
}

ParallelResult search_with(Shared &shared, std::FILE *out, const SearchEvents &events)
{
    const ParallelSearch &search = shared.search;
    std::atomic<bool> &stop = shared.stop;
    ParallelResult result{Ending::Stopped, search.numerators.first - 1, 0, 0, kFnvOffsetBasis};
    // One for each thread, and one for this thread, should it search.
    std::unique_ptr<InFlight[]> in_flight(new (std::nothrow)
                                              InFlight[static_cast<size_t>(search.threads) + 1]);
    if (in_flight == nullptr)
        throw std::bad_alloc();
    Workers workers{shared, {}};
    start_workers(workers, in_flight.get());
    const int started = static_cast<int>(workers.threads.size());
    if (started < search.threads && events.fewer_threads)
        events.fewer_threads(std::max(started, 1), search.threads);
    InFlight &own = in_flight[static_cast<size_t>(search.threads)];

#if defined(_WIN32)
    const int descriptor = _fileno(out);
#else
    const int descriptor = fileno(out);
#endif
    shared.piece = largest_piece(descriptor);
    constexpr auto kTick = std::chrono::milliseconds(100);
    auto next_tick = std::chrono::steady_clock::now() + kTick;
    std::unique_lock<std::mutex> held(shared.lock);
    for (;;) {
        // Where no thread started, this one searches between writes.
        if (started == 0)
            search_one_chunk(shared, held, own);
        if (write_ready_chunks(shared, held, descriptor, result, events))
            break;
        // Done, or stopped with nothing left in hand: the threads take no more once stop is set.
        if (shared.pending.empty() && (stop.load() || shared.all_handed_out()))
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
                const double searched = numerators_searched(shared, in_flight.get(), started);
                held.unlock();
                events.progress(searched);
                held.lock();
            }
        }
    }
    if (shared.out_of_memory)
        result.ending = Ending::OutOfMemory;
    else if (result.write_error != 0)
        result.ending = Ending::WriteFailed;
    else if (result.last_written == search.numerators.last)
        result.ending = Ending::Complete;
    return result;
}

} // namespace

ParallelResult search_in_parallel(const ParallelSearch &search, std::FILE *out, std::atomic<bool> &stop,
                                  const SearchEvents &events)
{
    try {
        Shared shared(search, stop);
        return search_with(shared, out, events);
    } catch (const std::bad_alloc &) {
        // Only the chunks' queue and the threads' counters are allocated outside a guard of their
        // own, before any thread starts or any line is written.
        stop = true;
        return ParallelResult{Ending::OutOfMemory, search.numerators.first - 1, 0, 0, kFnvOffsetBasis};
    }
}

bool write_after_lines(std::FILE *out, const std::string &text, const std::atomic<bool> &stop, int &write_error)
{
#if defined(_WIN32)
    const int descriptor = _fileno(out);
#else
    const int descriptor = fileno(out);
#endif
    write_error = 0;
    return write_piece(descriptor, text.data(), text.size(), stop, write_error);
}
