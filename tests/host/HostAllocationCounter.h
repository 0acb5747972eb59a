#pragma once

#include <cstdint>

namespace crvhost
{
/** Counts heap allocations and frees made by the current thread while it lives.

    The host test program replaces malloc, calloc, realloc, the aligned allocators and free, and
    the global operator new and delete on top of them, and exports these from the executable.
    A plug-in loaded with dlopen binds its allocation calls to the first definition in the global
    scope, which is the executable's, so everything the plug-in allocates on this thread is seen:
    its operator new as well as JUCE's HeapBlock, which calls malloc directly. */
class AllocationCounter
{
public:
    AllocationCounter() noexcept;
    ~AllocationCounter();
    AllocationCounter (const AllocationCounter&) = delete;
    AllocationCounter& operator= (const AllocationCounter&) = delete;

    int64_t allocations() const noexcept;
    int64_t frees() const noexcept;

private:
    int64_t allocationsAtStart, freesAtStart;
};
} // namespace crvhost
