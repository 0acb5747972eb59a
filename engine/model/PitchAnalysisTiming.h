#pragma once

#include <algorithm>
#include <cmath>

namespace crv
{
/** The pitch tracker's timing: it analyses the take resampled to about this rate, every so long. The
    tracker steps by it, and the edit curves read it to know how late the pitch curve runs behind the
    singing. */
constexpr double pitchAnalysisRateHz = 11025.0;
constexpr double pitchAnalysisStepSeconds = 0.0058;
constexpr int shortestPitchAnalysisStep = 16; // analysis samples

/** By how much a take at this rate is decimated for the pitch analysis: at least 1, and 1 for a rate that is
    not a number. Bounded so that an absurd rate cannot overflow. */
inline int pitchAnalysisDecimationFor (double sampleRate) noexcept
{
    const double ratio = sampleRate / pitchAnalysisRateHz;
    return ratio > 0.0 ? std::max (1, static_cast<int> (std::round (std::min (ratio, 1.0e6)))) : 1;
}

/** The analysis step, in samples of the decimated rate. */
inline int pitchAnalysisStepFor (double analysisRate) noexcept
{
    const double samples = analysisRate * pitchAnalysisStepSeconds;
    return std::max (shortestPitchAnalysisStep, samples > 0.0 ? static_cast<int> (std::round (std::min (samples, 1.0e6))) : 0);
}
} // namespace crv
