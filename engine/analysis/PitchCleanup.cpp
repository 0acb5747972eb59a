/*
 * Cleans a tracked pitch curve in a fixed order: a five-frame median, then filling short holes,
 * then pulling octave jumps toward a wider local median, then the level gate. The first three
 * passes work on the pitch vector alone. Only the gate also reads the take's level curve and sets
 * its maxRms.
 */
#include "engine/analysis/PitchCleanup.h"

#include "engine/model/FrameGrid.h"
#include "engine/analysis/Median.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace crv
{
namespace
{
constexpr int smoothingRadiusFrames = 2;
constexpr int smoothingMinVoiced = 3;
constexpr int longestHoleFrames = 3;
constexpr float holeBridgeSemitones = 1.5f;
constexpr int octaveRadiusFrames = 10;
constexpr int octaveMinVoiced = 5;
constexpr float octaveErrorSemitones = 9.0f;
constexpr float strayPitchSemitones = 4.0f;
constexpr float levelGateRatio = 0.02f;
constexpr float smallestMaxRms = 0.0001f;
} // namespace

void smoothPitchMedianOfFive (std::vector<float>& pitch)
{
    const auto n = static_cast<int64_t> (pitch.size());
    // The two frames at each end are never smoothed, since their neighbourhood would run past the
    // curve.
    if (n < 2 * smoothingRadiusFrames + 1)
        return;

    // Every median reads the unsmoothed values, so an already smoothed frame never feeds its
    // neighbours.
    const std::vector<float> original (pitch);
    std::array<float, 2 * smoothingRadiusFrames + 1> voiced {};
    for (int64_t p = smoothingRadiusFrames; p < n - smoothingRadiusFrames; ++p)
    {
        if (! isVoiced (original[static_cast<size_t> (p)]))
            continue;
        size_t count = 0;
        for (int64_t q = p - smoothingRadiusFrames; q <= p + smoothingRadiusFrames; ++q)
            if (isVoiced (original[static_cast<size_t> (q)]))
                voiced[count++] = original[static_cast<size_t> (q)];
        // With four voiced values, say 60, 61, 62 and 63, the median is the upper middle one, 62.
        if (count >= smoothingMinVoiced)
            pitch[static_cast<size_t> (p)] = medianInPlace (voiced.data(), voiced.data() + count);
    }
}

void fillPitchHoles (std::vector<float>& pitch)
{
    const auto n = static_cast<int64_t> (pitch.size());
    if (n <= longestHoleFrames + 1)
        return;

    // The bound keeps p + q inside the curve, so holes within the last three frames are never
    // filled.
    for (int64_t p = 1; p <= n - longestHoleFrames - 1; ++p)
    {
        const float before = pitch[static_cast<size_t> (p - 1)];
        if (! (pitch[static_cast<size_t> (p)] < 0.0f && isVoiced (before)))
            continue;
        for (int64_t q = 1; q <= longestHoleFrames; ++q)
        {
            const float after = pitch[static_cast<size_t> (p + q)];
            if (isVoiced (after) && std::fabs (after - before) < holeBridgeSemitones)
            {
                // This bridges to the first frame within three that is both voiced and close, not
                // just voiced. For example, with 60 before the hole, then -1, 65, 60.5, both the
                // -1 and the 65 become 60.
                std::fill (pitch.begin() + p, pitch.begin() + p + q, before);
                break;
            }
        }
    }
}

void correctOctaveErrors (std::vector<float>& pitch, StopFlag stop)
{
    const auto n = static_cast<int64_t> (pitch.size());
    const std::vector<float> original (pitch);
    std::array<float, 2 * octaveRadiusFrames + 1> voiced {};

    for (int64_t p = 0; p < n; ++p)
    {
        if (p % framesPerStopPoll == 0 && stopRequested (stop))
            return;
        float u = original[static_cast<size_t> (p)];
        if (u < 0.0f)
            continue;
        size_t count = 0;
        const int64_t last = std::min (p + octaveRadiusFrames, n - 1);
        for (int64_t q = std::max<int64_t> (0, p - octaveRadiusFrames); q <= last; ++q)
            if (isVoiced (original[static_cast<size_t> (q)]))
                voiced[count++] = original[static_cast<size_t> (q)];
        if (count < octaveMinVoiced)
            continue;

        const float v = medianInPlace (voiced.data(), voiced.data() + count);
        if (std::fabs (u - v) > octaveErrorSemitones)
            u += 12.0f * std::round ((v - u) / 12.0f); // halves away from zero
        // Frames between 4 and 9 semitones off are never shifted; they are unvoiced.
        pitch[static_cast<size_t> (p)] = std::fabs (u - v) > strayPitchSemitones ? -1.0f : u;
    }
}

void gatePitchByLevel (Take& take)
{
    // The floor keeps the gate above zero, so a silent take ends with every frame unvoiced.
    float largest = smallestMaxRms;
    for (float level : take.rms)
        largest = std::max (largest, level);
    take.maxRms = largest;

    const float gate = levelGateRatio * take.maxRms;
    const size_t count = std::min (take.pitch.size(), take.rms.size());
    for (size_t k = 0; k < count; ++k)
        if (take.rms[k] < gate)
            take.pitch[k] = -1.0f;
}

void cleanUpPitch (Take& take, StopFlag stop)
{
    smoothPitchMedianOfFive (take.pitch);
    fillPitchHoles (take.pitch);
    correctOctaveErrors (take.pitch, stop);
    // Octave correction returns without a sign of stopping, so the flag is checked again; on a
    // stop, maxRms and the gate are left untouched.
    if (stopRequested (stop))
        return;
    gatePitchByLevel (take);
}
} // namespace crv
