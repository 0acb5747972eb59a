#pragma once

#include "engine/model/SampleRate.h"
#include "engine/model/Take.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace crv
{
/** Where host time falls in a take. Host and take meet in seconds: the take's first sample sounds
    at its host start position, which was counted at the take's own rate (the rate it was recorded
    at), and a second of host time is a second of take time, so a take plays in place and in tune at
    any host rate. With equal rates the mapping is sample for sample and every position stays an
    exact integer. A rate that is not a positive finite number (a damaged take file, a host that has
    not said) cannot be mapped: such a take runs one sample per host sample.

    The audio thread plays and auditions through it and the editor paints every position with it,
    so that what is drawn is where the sound is. */
class HostToTake
{
public:
    HostToTake (double hostRate, double takeRate, int64_t takeHostStart) noexcept
        : hostStart (takeHostStart),
          sampleForSample (! isUsableSampleRate (hostRate) || ! isUsableSampleRate (takeRate) || hostRate == takeRate),
          // Sample for sample, the formula of takeSampleAt runs at a rate of 1 on both sides: the
          // division and the product by 1 are exact, so the position is the plain difference.
          hostSampleRate (sampleForSample ? 1.0 : hostRate),
          takeSampleRate (sampleForSample ? 1.0 : takeRate),
          takeStartSeconds (static_cast<double> (takeHostStart) / takeSampleRate)
    {
    }

    static HostToTake forTake (const Take& take, double hostRate) noexcept
    {
        return { hostRate, take.sampleRate, take.hostStartSample };
    }

    /** One host sample is one take sample, and positions map by whole samples. */
    bool isSampleForSample() const noexcept { return sampleForSample; }

    /** Take samples that pass while one host sample does. */
    double takeSamplesPerHostSample() const noexcept { return takeSampleRate / hostSampleRate; }

    /** The take position, in take samples, that sounds at a host sample position. */
    double takeSampleAt (int64_t hostSample) const noexcept
    {
        return (static_cast<double> (hostSample) / hostSampleRate - takeStartSeconds) * takeSampleRate;
    }

    /** The take sample at a host sample position when the mapping is sample for sample, held
        within 2^62 either way so that adding block and take lengths to it cannot overflow (that
        far from the take every block misses it, so the held value plays the same). */
    int64_t wholeTakeSampleAt (int64_t hostSample) const noexcept
    {
        constexpr int64_t farthest = int64_t { 1 } << 62;
        if (hostStart < 0 && hostSample > std::numeric_limits<int64_t>::max() + hostStart)
            return farthest;
        if (hostStart > 0 && hostSample < std::numeric_limits<int64_t>::min() + hostStart)
            return -farthest;
        return std::clamp (hostSample - hostStart, -farthest, farthest);
    }

private:
    int64_t hostStart;
    bool sampleForSample;
    double hostSampleRate;
    double takeSampleRate;
    double takeStartSeconds;
};
} // namespace crv
