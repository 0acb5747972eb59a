#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace crv
{
/** What one frame (hopSamples samples) of a render holds for the level of its rebuilt stretch.
    Grains laid at a new period do not keep the level they read: lowered ones leave silence between
    them, raised ones overlap where their pulses do not add in phase. Comparing what the grains read
    with what the overlap-add made of it gives the power correction that keeps the sung level. */
struct FrameLevel
{
    float readPower = 0.0f;  // sum over the samples of the grains centred in the frame of window * value^2
    float readWeight = 0.0f; // sum of their windows: readPower / readWeight is the power they read
    float builtPower = 0.0f; // sum of the rebuilt samples squared (the grains' sum divided by the windows')
    float movedHop = 0.0f;   // longest hop of a grain laid at a new period that reaches the frame; 0: none
    bool measured = false;   // builtPower was summed: the frame is not a plain copy of the recording
};

/** The level correction at the first sample of a frame (frameStart may be frames.size(), the end of the
    last frame), linear between frame starts. It is exactly 1 where neither frame beside the frame start
    holds a grain laid at a new period, so that renders without pitch changes stay as they were;
    elsewhere it is the amplitude ratio of the power the grains read to the power rebuilt, both summed
    over measured frames only, within a triangular window of at least two hops either side. */
float levelCorrectionAt (const std::vector<FrameLevel>& frames, int64_t frameStart, int64_t numSamples,
                         double sampleRate) noexcept;

/** How many frames the window reaches at most either side of a frame start: the frames that must be
    measured beyond a frame start before its correction is read. */
int64_t levelWindowFramesEitherSide (double sampleRate) noexcept;

/** False when the correction is 1 throughout the frame: neither it nor a frame beside it holds a grain
    laid at a new period. */
inline bool frameIsLevelled (const std::vector<FrameLevel>& frames, int64_t frame) noexcept
{
    const auto at = [&] (int64_t k)
    { return k >= 0 && k < static_cast<int64_t> (frames.size()) && frames[static_cast<size_t> (k)].movedHop > 0.0f; };
    return at (frame - 1) || at (frame) || at (frame + 1);
}
} // namespace crv
