/*
 * Replaces every global operator new and delete with versions that use malloc, aligned_alloc and
 * free and bump per-thread counters, which allocationsOfThisThread reads back. Throwing forms
 * raise std::bad_alloc when the C allocator returns null, and nothrow forms return that null.
 */
#include "AllocationTally.h"

#include <cstdlib>
#include <new>

namespace
{
// Each thread has its own pair, so a reading covers only the calling thread and needs no atomics.
thread_local int64_t threadAllocations = 0;
thread_local int64_t threadFrees = 0;

void* allocate (std::size_t size)
{
    ++threadAllocations;
    // malloc(0) may return null, but operator new must return a usable pointer for size zero, so
    // zero becomes one byte.
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    ++threadAllocations;
    const auto a = static_cast<std::size_t> (alignment);
    // aligned_alloc wants a size that is a multiple of the alignment, so 100 bytes at 64 rounds up
    // to ((100 + 63) / 64) * 64 = 128.
    if (void* p = std::aligned_alloc (a, ((size + a - 1) / a) * a))
        return p;
    throw std::bad_alloc();
}

void* allocateNoThrow (std::size_t size) noexcept
{
    ++threadAllocations;
    return std::malloc (size == 0 ? 1 : size);
}

void release (void* p) noexcept
{
    // Deleting null releases nothing and is not counted as a free.
    if (p != nullptr)
    {
        ++threadFrees;
        std::free (p);
    }
}
} // namespace

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { return allocateNoThrow (size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return allocateNoThrow (size); }
void* operator new (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void operator delete (void* p) noexcept { release (p); }
void operator delete[] (void* p) noexcept { release (p); }
void operator delete (void* p, std::size_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t) noexcept { release (p); }
void operator delete (void* p, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { release (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { release (p); }

namespace crvbench
{
AllocationTally allocationsOfThisThread() noexcept { return { threadAllocations, threadFrees }; }
} // namespace crvbench
