/*
 * Checks the mapping from a host sample position to a position inside a take. The mapping is built
 * from the host rate, the take rate and the take's start. It gives a fractional take sample, a
 * whole one, whether the two clocks run sample for sample, and how many take samples pass per host
 * sample. Equal rates count as sample for sample. So do a zero, negative or infinite take rate and
 * a host rate that is not a number, all of which fall back to a plain difference of positions.
 */
#include "engine/model/HostToTake.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
TEST (HostToTake, HostAndTakeMeetInSeconds)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        const char* name;
        double hostRate, takeRate;
        int64_t takeHostStart, hostSample;
        double takeSample;
        bool sampleForSample;
        double takeSamplesPerHostSample;
    };
    // The start is counted in take samples, and the result is host seconds times the take rate
    // minus that start. In the 44.1 kHz-host case, 132300 / 44100 = 3 s, times 48000 is 144000,
    // less 48000 gives 96000, and the ratio is 48000 / 44100.
    const Case cases[] {
        { "equal rates", 48000.0, 48000.0, 96000, 100000, 4000.0, true, 1.0 },
        { "equal rates, before the take", 48000.0, 48000.0, 96000, 95000, -1000.0, true, 1.0 },
        // Recorded 2 s into the song at 44.1 kHz; 12 s into the song at 48 kHz is 10 s into the take.
        { "48 kHz host over a 44.1 kHz take", 48000.0, 44100.0, 88200, 576000, 441000.0, false, 0.91875 },
        { "44.1 kHz host over a 48 kHz take", 44100.0, 48000.0, 48000, 132300, 96000.0, false, 48000.0 / 44100.0 },
        { "96 kHz host over a 48 kHz take", 96000.0, 48000.0, 0, 96000, 48000.0, false, 0.5 },
        { "take rate zero: sample for sample", 44100.0, 0.0, 2000, 5000, 3000.0, true, 1.0 },
        { "negative take rate", 44100.0, -48000.0, 2000, 5000, 3000.0, true, 1.0 },
        { "host rate not a number", nan, 48000.0, 2000, 5000, 3000.0, true, 1.0 },
        { "infinite take rate", 48000.0, std::numeric_limits<double>::infinity(), 2000, 5000, 3000.0, true, 1.0 },
    };
    for (const auto& c : cases)
    {
        const crv::HostToTake mapping (c.hostRate, c.takeRate, c.takeHostStart);
        EXPECT_NEAR (mapping.takeSampleAt (c.hostSample), c.takeSample, 1e-6) << c.name;
        EXPECT_EQ (mapping.isSampleForSample(), c.sampleForSample) << c.name;
        EXPECT_DOUBLE_EQ (mapping.takeSamplesPerHostSample(), c.takeSamplesPerHostSample) << c.name;
        // Only when the clocks run sample for sample must the fractional and whole results agree
        // exactly.
        if (c.sampleForSample)
        {
            EXPECT_EQ (mapping.takeSampleAt (c.hostSample), static_cast<double> (mapping.wholeTakeSampleAt (c.hostSample))) << c.name;
        }
    }
}

// The expected values are whole numbers checked with EXPECT_EQ rather than a tolerance, so any
// rounding at a start near 2^40 would show.
TEST (HostToTake, SampleForSampleStaysExactFarIntoTheSong)
{
    // Hours into a song at 48 kHz are still exact whole samples.
    constexpr int64_t start = (int64_t { 1 } << 40) + 3;
    const crv::HostToTake mapping (48000.0, 48000.0, start);
    for (int64_t offset : { int64_t { -1 }, int64_t { 0 }, int64_t { 1 }, int64_t { 123457 } })
        EXPECT_EQ (mapping.takeSampleAt (start + offset), static_cast<double> (offset)) << offset;
}

// Distances beyond 2^62 come back as exactly 2^62 with their sign, while near ones stay exact. A
// start at the int64 minimum and host sample 0 lie 2^63 apart, which int64 can't hold, and give
// 2^62; -1000 to 500 gives 1500.
TEST (HostToTake, WholeSamplesFarFromTheTakeAreHeldWithoutOverflow)
{
    constexpr int64_t lowest = std::numeric_limits<int64_t>::min(), highest = std::numeric_limits<int64_t>::max();
    constexpr int64_t farthest = int64_t { 1 } << 62;
    struct Case
    {
        int64_t takeHostStart, hostSample, takeSample;
    };
    const Case cases[] {
        { lowest, 0, farthest },         { highest, 0, -farthest },        { lowest, highest, farthest },
        { highest, lowest, -farthest },  { -farthest, farthest, farthest }, { -1000, 500, 1500 },
        { lowest, lowest + 7, 7 },       { highest, highest - 7, -7 },
    };
    for (const auto& c : cases)
    {
        const crv::HostToTake mapping (48000.0, 48000.0, c.takeHostStart);
        EXPECT_EQ (mapping.wholeTakeSampleAt (c.hostSample), c.takeSample) << c.takeHostStart << " at " << c.hostSample;
    }
}

TEST (HostToTake, FollowsTheTake)
{
    crv::Take take;
    take.sampleRate = 44100.0;
    // The start is in the take's own samples, so 44100 at 44.1 kHz is one second.
    take.hostStartSample = 44100;
    const auto mapping = crv::HostToTake::forTake (take, 48000.0);
    EXPECT_NEAR (mapping.takeSampleAt (96000), 44100.0, 1e-6) << "2 s into the song is 1 s into the take";
}
} // namespace
