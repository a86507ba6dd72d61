// A malloc that fails when told to, loaded with LD_PRELOAD into a program under test: every call
// from the FAILING_MALLOC_FROM-th on fails, or only the FAILING_MALLOC_AT-th, counting malloc,
// calloc, realloc and the aligned allocations together from the first once the C library has set
// up the environment, before any other library starts: the C++ runtime's own at its start (its
// reserve for exceptions) count too. Everything else is glibc's own allocator, reached through the
// names it exports for this. No C++ runtime: it must not allocate while it allocates.
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>

extern char **environ;

extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *memory, size_t size);
void *__libc_memalign(size_t alignment, size_t size);
}

namespace {

std::atomic<long> calls{0};
long from = 0, at = 0; // 0: never
// Set at the first allocation that finds the environment, before any thread is started.
bool settings_read = false;

// getenv allocates nothing.
long setting(const char *name)
{
    const char *text = std::getenv(name);
    return text != nullptr ? std::atol(text) : 0;
}

bool fails()
{
    // The dynamic linker allocates before the C library has the environment: not counted.
    if (!settings_read && environ == nullptr)
        return false;
    if (!settings_read) {
        from = setting("FAILING_MALLOC_FROM");
        at = setting("FAILING_MALLOC_AT");
        settings_read = true;
    }
    if (from == 0 && at == 0)
        return false;
    const long call = ++calls;
    if ((from > 0 && call >= from) || (at > 0 && call == at)) {
        errno = ENOMEM;
        return true;
    }
    return false;
}

} // namespace

extern "C" {

void *malloc(size_t size)
{
    return fails() ? nullptr : __libc_malloc(size);
}

void *calloc(size_t count, size_t size)
{
    return fails() ? nullptr : __libc_calloc(count, size);
}

void *realloc(void *memory, size_t size)
{
    return fails() ? nullptr : __libc_realloc(memory, size);
}

void *aligned_alloc(size_t alignment, size_t size)
{
    return fails() ? nullptr : __libc_memalign(alignment, size);
}

void *memalign(size_t alignment, size_t size)
{
    return fails() ? nullptr : __libc_memalign(alignment, size);
}

int posix_memalign(void **memory, size_t alignment, size_t size)
{
    if (fails())
        return ENOMEM;
    *memory = __libc_memalign(alignment, size);
    return *memory != nullptr ? 0 : ENOMEM;
}

} // extern "C"
