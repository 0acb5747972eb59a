#pragma once

#include <atomic>
#include <cstdint>

namespace crv
{
/** Asks a long background job to give up: another thread sets the flag, and the job polls it
    between slices of its work (every few thousand samples or frames), so polling costs nothing
    measurable. A job given null runs to its end. */
using StopFlag = const std::atomic<bool>*;

inline bool stopRequested (StopFlag stop) noexcept
{
    return stop != nullptr && stop->load (std::memory_order_relaxed);
}

/** How many frames of the analysis grid the frame-by-frame stages work through between polls. */
constexpr int64_t framesPerStopPoll = 4096;
} // namespace crv
