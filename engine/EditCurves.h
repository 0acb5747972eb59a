#pragma once

#include "engine/Note.h"
#include "engine/Take.h"

#include <vector>

namespace crv
{
/** The notes' edits as control curves on the take's frame grid (one value per 256-sample frame,
    as many frames as the take's pitch curve), smoothed so that every edit fades in and out. */
struct EditCurves
{
    std::vector<float> correction;   // semitones of pitch change at the frame
    std::vector<float> formant;      // semitones of formant shift
    std::vector<float> gainDb;       // decibels
    std::vector<float> timeOffsetMs; // milliseconds; positive sounds later
    std::vector<float> mask;         // 0..1, 1 where an edited note lies

    int64_t frameCount() const noexcept { return (int64_t) mask.size(); }
};

/** Turns the notes and the glide time into the take's edit curves. A later note wins on frames it
    shares with an earlier one; frames outside every note ask for no change. */
EditCurves buildEditCurves (const Take& take, const std::vector<Note>& notes, float glideMs);

/** One-pole smoothing run forward and then backward, so that a step spreads symmetrically and the
    curve is not delayed. a is the per-frame coefficient; a >= 0.9999 leaves the curve unchanged.
    Values smaller than the smallest normal float come out as exactly 0. */
void smoothForwardBackward (std::vector<float>& curve, float a);

/** The curve read at a take sample position, linear between frames: a frame's value belongs to its
    first sample; positions before the first or after the last frame take the end values.
    A curve of no frames reads 0. */
float curveAt (const std::vector<float>& curve, int64_t numFrames, double samplePosition) noexcept;
} // namespace crv
