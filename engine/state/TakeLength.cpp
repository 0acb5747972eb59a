#include "engine/state/TakeLength.h"

#include "engine/model/SampleRate.h"

#include <cmath>

namespace crv
{
int64_t captureCapacitySamples (double sampleRate) noexcept
{
    // Outside the span six minutes would fit neither in memory nor in a size.
    if (! isTakeSampleRate (sampleRate))
        return 0;
    return static_cast<int64_t> (sampleRate * longestTakeSeconds);
}

int64_t longestTakeFileSamples (double fileRate) noexcept
{
    // The highest host rate that rounds to fileRate is fileRate + 0.5 (a half goes to the even
    // neighbour, so for half the rates just below it): its capture is never longer than this. For a
    // whole rate the bound is six minutes at it plus 180 samples, so every file that reopened before
    // still does.
    if (! isTakeSampleRate (fileRate))
        return 0; // no such file is reopened
    return static_cast<int64_t> (std::floor ((fileRate + 0.5) * longestTakeSeconds));
}
} // namespace crv
