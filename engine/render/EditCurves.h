#pragma once

#include "engine/model/JobStop.h"
#include "engine/model/Note.h"
#include "engine/model/Take.h"

#include <algorithm>
#include <cstdint>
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
    std::vector<float> timeOffsetMs; // milliseconds; positive sounds later: the recording is read this much earlier
    std::vector<float> mask;         // 0..1, 1 where an edited note lies

    int64_t frameCount() const noexcept { return static_cast<int64_t> (mask.size()); }
};

/** Turns the notes and the glide time into the take's edit curves, laid where each note sounds: its own
    frames moved by its time offset. A moved note wins on frames it shares with an unmoved one, and
    otherwise a later note wins over an earlier one. Every note keeps its values up to its edges; the room
    between notes holds its neighbours' values and changes there (far from every note it asks for no
    change), and the room beside a moved note is stretched or squeezed so that it still plays what lay
    there. Costs about one pass over the frames however much the notes overlap. When stop becomes set the
    building gives up within milliseconds and the curves are unfinished: a caller that passes a stop
    checks it afterwards. */
EditCurves buildEditCurves (const Take& take, const std::vector<Note>& notes, float glideMs, StopFlag stop = nullptr);

/** One-pole smoothing run forward and then backward, so that a step spreads symmetrically and the
    curve is not delayed. a is the per-frame coefficient; a >= 0.9999 leaves the curve unchanged.
    Values smaller than the smallest normal float come out as exactly 0. */
void smoothForwardBackward (std::vector<float>& curve, float a);

/** A curve from the first sample of one frame to the first sample of the next: the frame's value, and
    the change up to the next frame's value that a fraction of the hop (0..1) adds. */
struct CurveStep
{
    float value = 0.0f;
    float rise = 0.0f;

    float at (float hopFraction) const noexcept { return value + rise * hopFraction; }
};

/** The step from a frame to the next, both clamped to the first numFrames frames (the last one does not
    rise); numFrames is at most the curve's size. No frames: 0 that does not rise. Inline, so that
    per-sample loops can read a curve a frame at a time exactly as curveAt reads it. */
inline CurveStep curveStepAt (const std::vector<float>& curve, int64_t numFrames, int64_t frame) noexcept
{
    // Selects, not an early return: in this form the compiler still splits the render's per-sample mix
    // in two on whether the gain rises (an early return cost that, about 5 instructions per sample).
    const auto last = std::max<int64_t> (numFrames - 1, 0);
    const auto k = static_cast<size_t> (std::clamp<int64_t> (frame, 0, last));
    const auto next = static_cast<size_t> (std::clamp<int64_t> (frame + 1, 0, last));
    const float value = numFrames > 0 ? curve[k] : 0.0f;
    return { value, numFrames > 0 ? curve[next] - value : 0.0f };
}

/** The curve read at a take sample position, linear between frames: a frame's value belongs to its
    first sample; positions before the first or after the last frame take the end values.
    A curve of no frames reads 0. */
float curveAt (const std::vector<float>& curve, int64_t numFrames, double samplePosition) noexcept;
} // namespace crv
