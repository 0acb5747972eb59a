#pragma once

#include <algorithm>

namespace crvui
{
/** The bounds of the piano roll's view that every zoom, scroll, pan and jump keeps to: the pitch range
    inside MIDI 24 ... 96, zooms of the pitch range within 5 ... 60 semitones (the roll wheel widens a
    narrower range to 8), and the time view inside the take, at least half a second long. */
namespace viewLimits
{
    constexpr float lowestPitch = 24.0f, highestPitch = 96.0f;
    constexpr float smallestPitchRange = 5.0f, largestPitchRange = 60.0f;
    constexpr float smallestWheelPitchRange = 8.0f;
    constexpr double shortestSpanSeconds = 0.5;

    /** A pitch range changed by a zoom, kept to 5 ... 60 semitones. */
    inline float limitedPitchRange (float range) noexcept
    {
        return range < smallestPitchRange ? smallestPitchRange : std::min (largestPitchRange, range);
    }

    /** The low pitch of a view of `range` semitones, kept so that the view lies inside 24 ... 96 (at 24
        when the range is wider). */
    inline float limitedPitchLow (float low, float range) noexcept
    {
        return low < lowestPitch ? lowestPitch : std::min (highestPitch - range, low);
    }

    /** A time span changed by a zoom: at least half a second of take, at most the whole take. */
    inline double limitedTimeSpan (double span, double sampleRate, double takeLength) noexcept
    {
        const double shortest = sampleRate * shortestSpanSeconds;
        return span < shortest ? shortest : std::min (takeLength, span);
    }

    /** The start of a view of `span` samples, kept so that the view lies inside a take of `takeLength`
        samples (at 0 when the view is longer). */
    inline double limitedViewStart (double start, double span, double takeLength) noexcept
    {
        return start < 0.0 ? 0.0 : std::min (std::max (takeLength - span, 0.0), start);
    }
} // namespace viewLimits
} // namespace crvui
