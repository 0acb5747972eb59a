#include "engine/render/LevelCorrection.h"

#include "engine/model/FrameGrid.h"

#include <algorithm>
#include <cmath>

namespace crv
{
namespace
{
    // The window reaches this many of the longest hop either side of a frame start: a triangle of that
    // half width sums a train of grains almost exactly whatever its phase against the frames, so that
    // the correction does not pulse with the grains of a lowered pitch.
    constexpr double windowHalfWidthHops = 2.0;
    constexpr double minWindowHalfWidthSeconds = 0.01;
    constexpr double maxWindowHalfWidthSeconds = 0.2;
    // Where raised grains nearly cancel (a pure tone raised an octave keeps about -35 dB), the rest is
    // still a train at the new period: it is raised to the level read, up to this bound.
    constexpr double maxCorrection = 100.0; // +40 dB
    constexpr double minCorrection = 0.25;  // -12 dB

    int64_t framesFor (double seconds, double sampleRate) noexcept
    {
        return std::max<int64_t> (1, static_cast<int64_t> (std::ceil (seconds * sampleRate / hopSamples)));
    }
} // namespace

int64_t levelWindowFramesEitherSide (double sampleRate) noexcept
{
    return framesFor (maxWindowHalfWidthSeconds, sampleRate);
}

float levelCorrectionAt (const std::vector<FrameLevel>& frames, int64_t frameStart, int64_t numSamples,
                         double sampleRate) noexcept
{
    const auto n = static_cast<int64_t> (frames.size());
    const auto k = frameStart;
    const float before = k > 0 && k <= n ? frames[static_cast<size_t> (k - 1)].movedHop : 0.0f;
    const float after = k >= 0 && k < n ? frames[static_cast<size_t> (k)].movedHop : 0.0f;
    const auto hop = static_cast<double> (std::max (before, after));
    if (! (hop > 0.0))
        return 1.0f;

    // Frames k - radius .. k + radius - 1, weighted radius at the two beside the frame start down to 1.
    // Bounded before the conversion: a pitch lowered without bound lays its grains an endless hop apart.
    const auto longest = levelWindowFramesEitherSide (sampleRate);
    const double wanted = std::min (std::ceil (windowHalfWidthHops * hop / hopSamples), static_cast<double> (longest));
    const auto radius = std::max (framesFor (minWindowHalfWidthSeconds, sampleRate), static_cast<int64_t> (wanted));
    double read = 0.0, weight = 0.0, built = 0.0, samples = 0.0;
    for (auto j = std::max<int64_t> (0, k - radius); j < std::min (n, k + radius); ++j)
    {
        const auto& frame = frames[static_cast<size_t> (j)];
        if (! frame.measured)
            continue;
        const auto w = static_cast<double> (j < k ? radius - (k - 1 - j) : radius - (j - k));
        read += w * static_cast<double> (frame.readPower);
        weight += w * static_cast<double> (frame.readWeight);
        built += w * static_cast<double> (frame.builtPower);
        samples += w * static_cast<double> (std::min<int64_t> (hopSamples, numSamples - j * hopSamples));
    }
    if (! (read > 0.0 && weight > 0.0 && built > 0.0))
        return 1.0f;
    const double correction = std::sqrt (read / weight * samples / built);
    return std::isfinite (correction) ? static_cast<float> (std::clamp (correction, minCorrection, maxCorrection)) : 1.0f;
}
} // namespace crv
