// The allocator replacements of the host test program. The counting sits in the C allocator, so
// that JUCE's HeapBlock (malloc, calloc, realloc) is seen as well as operator new; operator new
// forwards to it and is therefore counted exactly once. glibc's own entry points (__libc_malloc
// and friends) do the real work, so memory may be freed by either side.
#include "HostAllocationCounter.h"

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <new>

extern "C"
{
void* __libc_malloc (std::size_t);
void* __libc_calloc (std::size_t, std::size_t);
void* __libc_realloc (void*, std::size_t);
void* __libc_memalign (std::size_t, std::size_t);
void __libc_free (void*);
}

namespace
{
// Plain thread_local integers of the executable live in its static TLS block: reading them never
// allocates, which matters inside malloc.
thread_local int64_t threadAllocations = 0;
thread_local int64_t threadFrees = 0;

bool isValidAlignment (std::size_t alignment) noexcept
{
    return alignment >= sizeof (void*) && (alignment & (alignment - 1)) == 0;
}

void* allocateOrThrow (std::size_t size)
{
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateAlignedOrThrow (std::size_t size, std::align_val_t alignment)
{
    if (void* p = __libc_memalign (static_cast<std::size_t> (alignment), size == 0 ? 1 : size))
    {
        ++threadAllocations;
        return p;
    }
    throw std::bad_alloc();
}
} // namespace

extern "C"
{
void* malloc (std::size_t size) noexcept
{
    ++threadAllocations;
    return __libc_malloc (size);
}

void* calloc (std::size_t count, std::size_t size) noexcept
{
    ++threadAllocations;
    return __libc_calloc (count, size);
}

void* realloc (void* p, std::size_t size) noexcept
{
    ++threadAllocations;
    return __libc_realloc (p, size);
}

void free (void* p) noexcept
{
    if (p != nullptr)
        ++threadFrees;
    __libc_free (p);
}

void* memalign (std::size_t alignment, std::size_t size) noexcept
{
    ++threadAllocations;
    return __libc_memalign (alignment, size);
}

void* aligned_alloc (std::size_t alignment, std::size_t size) noexcept
{
    ++threadAllocations;
    return __libc_memalign (alignment, size);
}

int posix_memalign (void** result, std::size_t alignment, std::size_t size) noexcept
{
    if (! isValidAlignment (alignment))
        return EINVAL;
    ++threadAllocations;
    void* p = __libc_memalign (alignment, size);
    if (p == nullptr)
        return ENOMEM;
    *result = p;
    return 0;
}
} // extern "C"

void* operator new (std::size_t size) { return allocateOrThrow (size); }
void* operator new[] (std::size_t size) { return allocateOrThrow (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { return std::malloc (size == 0 ? 1 : size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return std::malloc (size == 0 ? 1 : size); }
void* operator new (std::size_t size, std::align_val_t a) { return allocateAlignedOrThrow (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAlignedOrThrow (size, a); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }

namespace crvhost
{
AllocationCounter::AllocationCounter() noexcept : allocationsAtStart (threadAllocations), freesAtStart (threadFrees) {}
AllocationCounter::~AllocationCounter() = default;
int64_t AllocationCounter::allocations() const noexcept { return threadAllocations - allocationsAtStart; }
int64_t AllocationCounter::frees() const noexcept { return threadFrees - freesAtStart; }
} // namespace crvhost
