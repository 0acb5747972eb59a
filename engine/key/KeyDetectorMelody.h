#pragma once

namespace crv
{
/** Outcome of the pitch search on one melody frame. */
struct MelodyPitch
{
    bool voiced = false;
    int lag = 0;             // integer lag at the chosen dip, in decimated samples
    double refinedLag = 0.0; // after the parabolic refinement
    double dipDepth = 1.0;   // cumulative mean normalised difference at the integer lag (0 = perfectly periodic)
};

/** YIN pitch search over a 512-sample frame (oldest first) of the decimated signal: the difference function
    over a 256-sample window for lags up to about 70 Hz, the first dip below 0.15 from about 1500 Hz down,
    then the descent to its minimum and a parabolic refinement. Allocates nothing. */
MelodyPitch findMelodyPitch (const float* frame, double analysisRate) noexcept;
} // namespace crv
