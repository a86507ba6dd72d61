// A malloc that fails when told to, loaded with LD_PRELOAD into a program under test: every call
// from the FAILING_MALLOC_FROM-th on fails, or only the FAILING_MALLOC_AT-th, counting malloc,
// calloc, realloc and the aligned allocations together from the moment this library is set up,
// after the C library's own start. Everything else is glibc's own allocator, reached through the
// names it exports for this. No C++ runtime: it must not allocate while it allocates.
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>

extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *memory, size_t size);
void *__libc_memalign(size_t alignment, size_t size);
}

namespace {

std::atomic<long> calls{0};
long from = 0, at = 0; // 0: never

// getenv allocates nothing.
long setting(const char *name)
{
    const char *text = std::getenv(name);
    return text != nullptr ? std::atol(text) : 0;
}

[[gnu::constructor]] void read_settings()
{
    from = setting("FAILING_MALLOC_FROM");
    at = setting("FAILING_MALLOC_AT");
}

bool fails()
{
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
