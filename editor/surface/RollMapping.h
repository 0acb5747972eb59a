#pragma once

#include "editor/surface/SurfaceLayout.h"

namespace crvui
{
/** The piano roll's rectangle in the surface's logical units and its two mappings over the visible
    range, both ways: time in take samples to x, MIDI pitch to y (row n spans y (n + 1) at its top to
    y (n) at its bottom, so a note of pitch n is centred on n + 0.5). Painting, hit testing, gestures
    and menus all place and find things through it. */
struct RollMapping
{
    static constexpr float left = layout::roll.x;
    static constexpr float top = layout::roll.y;
    static constexpr float width = layout::roll.w;
    static constexpr float height = layout::roll.h;
    static constexpr float right = layout::roll.right();
    static constexpr float bottom = layout::roll.bottom();

    double viewStart = 0.0;
    double viewEnd = 384000.0;
    float pitchLow = 52.0f;
    float pitchHigh = 76.0f;

    float xOf (double t) const noexcept
    {
        return static_cast<float> (static_cast<double> (left) + (t - viewStart) / (viewEnd - viewStart) * static_cast<double> (width));
    }

    float yOf (float p) const noexcept { return bottom - (p - pitchLow) / (pitchHigh - pitchLow) * height; }

    /** Time at x, in take samples: the inverse of xOf. */
    double timeAt (float x) const noexcept
    {
        return viewStart + (static_cast<double> (x) - static_cast<double> (left)) / static_cast<double> (width) * (viewEnd - viewStart);
    }

    /** Pitch at y: the inverse of yOf. */
    float pitchAt (float y) const noexcept { return pitchLow + (bottom - y) / height * (pitchHigh - pitchLow); }

    /** Height of one semitone row. */
    float semitoneHeight() const noexcept { return height / (pitchHigh - pitchLow); }
};
} // namespace crvui
