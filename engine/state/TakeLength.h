#pragma once

#include <cstdint>

namespace crv
{
/** A take lasts at most six minutes. */
constexpr double longestTakeSeconds = 360.0;

/** The samples a capture holds at a host rate: six minutes at that rate (the product truncated), and
    none at a rate outside the span of take rates, at which nothing is recorded. */
int64_t captureCapacitySamples (double sampleRate) noexcept;

/** The longest take file that reopens, at the file's rate: whatever a capture holds at any host rate
    whose take file carries that rate. The file carries the host rate rounded to a whole number of
    hertz, so a capture up to half a hertz above it (48000/1.001 Hz in a file at 47952 Hz) holds up
    to 180 samples more than six minutes at the file's rate. A longer file was not written by this
    program; reading it would only allocate what a damaged header claims. None at a rate outside the
    span of take rates, at which no file is reopened. */
int64_t longestTakeFileSamples (double fileRate) noexcept;
} // namespace crv
