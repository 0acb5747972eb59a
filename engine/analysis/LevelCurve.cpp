/*
 * Fills the take's level curve with one root-mean-square value per hop of audio; frames left
 * unvisited after a stop keep the zero the curve was filled with, since the curve is cleared to
 * zeros before the first frame is measured.
 */
#include "engine/analysis/LevelCurve.h"

#include "engine/model/FrameGrid.h"

#include <algorithm>
#include <cmath>

namespace crv
{
void computeLevelCurve (Take& take, StopFlag stop)
{
    const auto numSamples = static_cast<int64_t> (take.audio.size());
    const auto numFrames = frameCountFor (numSamples);
    take.rms.assign (static_cast<size_t> (numFrames), 0.0f);

    const float* x = take.audio.data();
    for (int64_t k = 0; k < numFrames; ++k)
    {
        if (k % framesPerStopPoll == 0 && stopRequested (stop))
            return;
        const int64_t first = k * hopSamples;
        const int64_t end = std::min (first + hopSamples, numSamples);
        double sum = 0.0; // squares in float, their sum in double
        for (int64_t i = first; i < end; ++i)
            sum += static_cast<double> (x[i] * x[i]);
        // A frame holding no samples would divide by zero; counting one instead gives it a level
        // of 0.
        const int64_t count = std::max<int64_t> (1, end - first);
        take.rms[static_cast<size_t> (k)] = static_cast<float> (std::sqrt (sum / static_cast<double> (count)));
    }
}
} // namespace crv
