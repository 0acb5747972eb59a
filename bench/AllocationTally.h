#pragma once

#include <cstdint>

namespace crvbench
{
/** Heap allocations and frees made so far by the calling thread. The bench program replaces the
    global operator new and delete (AllocationTally.cpp), so every allocation is seen, JUCE's too. */
struct AllocationTally
{
    int64_t allocations = 0;
    int64_t frees = 0;
};

AllocationTally allocationsOfThisThread() noexcept;
} // namespace crvbench
