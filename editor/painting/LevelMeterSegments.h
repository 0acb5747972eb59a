#pragma once

#include <cmath>

namespace crvui
{
/** The output meters: 20 segments of 2.4 dB each, the first lit from -46.8 dB, all of them from -1.2 dB. */
constexpr int meterSegmentCount = 20;

/** Number of lit segments for a linear peak level; 0 or less lights nothing, anything from 0 dB up lights all. */
inline int meterLitSegments (float linearPeak) noexcept
{
    const float db = linearPeak > 0.0f ? std::fmax (20.0f * std::log10 (linearPeak), -60.0f) : -60.0f;
    const float lit = std::round ((db + 48.0f) / 48.0f * static_cast<float> (meterSegmentCount)); // halves away from zero
    if (! (lit > 0.0f)) // also NaN levels
        return 0;
    return lit >= static_cast<float> (meterSegmentCount) ? meterSegmentCount : static_cast<int> (lit);
}

/** Segment colours from the bottom: the accent colour, then amber for segments 15-17, red for 18 and 19. */
enum class MeterSegmentTone { normal, warm, hot };

constexpr MeterSegmentTone meterSegmentTone (int segment) noexcept
{
    return segment <= 14 ? MeterSegmentTone::normal : (segment <= 17 ? MeterSegmentTone::warm : MeterSegmentTone::hot);
}
} // namespace crvui
