#pragma once

#include <cmath>

namespace crv
{
/** The span of rates a take can have: audio interfaces offer 8 kHz to 768 kHz. A take file outside
    it was not written by this program, and the key detector's bands and counts are laid out for it. */
constexpr double lowestTakeRateHz = 8000.0;
constexpr double highestTakeRateHz = 768000.0;

/** A rate that times can be converted with: a finite number above 0. Rates come from hosts and
    files and may be neither; every reader that divides by one asks this first. */
inline bool isUsableSampleRate (double rate) noexcept
{
    return std::isfinite (rate) && rate > 0.0;
}

/** A rate within the span of take rates (false for NaN). The one guard of both ends of a take's
    life: a capture arms and a recording becomes a take only at such a rate, and a restore reads only
    a take file at one, so that whatever is recorded reopens. */
inline bool isTakeSampleRate (double rate) noexcept
{
    return rate >= lowestTakeRateHz && rate <= highestTakeRateHz;
}
} // namespace crv
