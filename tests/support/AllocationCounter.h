#pragma once

#include <cstdint>

namespace crvtest
{
/** Counts heap allocations and frees made by the current thread while it lives. The test program
    replaces the global operator new and delete, so every allocation is seen, JUCE's included. */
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
} // namespace crvtest
