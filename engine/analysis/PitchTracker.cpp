/*
 * Estimates a pitch curve for a take in one streaming pass. Each sample goes through two
 * anti-alias sections, is decimated, high-passed at 60 Hz and written into a 1024-slot ring. Every
 * hop decimated samples, analyse copies the newest samples newest first and gates them on level.
 * It then builds the cumulative mean normalised difference, picks a lag by threshold or by global
 * minimum, refines it parabolically, smooths the period by a median of three and turns it into a
 * MIDI note. process copies the current estimate into one frame every hopSamples take samples;
 * trackPitch builds a new tracker for each take, so filter, ring and voicing state start fresh.
 */
#include "engine/analysis/PitchTracker.h"

#include "engine/model/FrameGrid.h"
#include "engine/model/PitchAnalysisTiming.h"
#include "engine/model/SampleRate.h"

#include <algorithm>
#include <cmath>

namespace crv
{
namespace
{
constexpr double highPassHz = 60.0;
constexpr double highestPitchHz = 1100.0;
constexpr double lowestPitchHz = 70.0;
constexpr int longestLag = 254;
constexpr float levelGate = 0.0025f;            // rms of the analysis window below which nothing is voiced
constexpr float absoluteThreshold = 0.14f;      // first dip below this is taken
constexpr float globalMinimumThreshold = 0.24f; // otherwise the deepest dip, when below this
constexpr int64_t samplesPerStopPoll = 1 << 14;

/** A count from a non-negative value, floored or ceiled; 0 for a value that is not a number, and bounded so
    that absurd rates cannot overflow. */
enum class Rounding
{
    down,
    up
};

// The negated test sends NaN, zero and negatives to 0, and the cap keeps the int cast in range; at
// an analysis rate of 11025 Hz, 11025 / 70 = 157.5 rounds up to 158.
int countFrom (double x, Rounding rounding) noexcept
{
    if (! (x > 0.0))
        return 0;
    x = std::min (x, 1.0e6);
    const double rounded = rounding == Rounding::down ? std::floor (x) : std::ceil (x);
    return static_cast<int> (rounded);
}

// min (a, b) is the smaller of the first two and min (max (a, b), c) caps the larger by c; the
// larger of those is the median, e.g. 3, 1, 2 gives max (1, 2) = 2.
float medianOfThree (float a, float b, float c) noexcept
{
    return std::max (std::min (a, b), std::min (std::max (a, b), c));
}
} // namespace

// The initialisers rely on the header's declaration order (decimation before analysisRate before
// hop and the lags); at an analysis rate of 11025 Hz the lag range is 10 to 158, and maxLag never
// exceeds 254, which bounds every buffer below.
PitchTracker::PitchTracker (double rate, KernelForm kernelForm)
    : kernel (kernelForm),
      sampleRate (rate),
      decimation (pitchAnalysisDecimationFor (rate)),
      analysisRate (rate / decimation),
      hop (pitchAnalysisStepFor (analysisRate)),
      minLag (std::max (2, countFrom (analysisRate / highestPitchHz, Rounding::down))),
      maxLag (std::max (1, std::min (longestLag, countFrom (analysisRate / lowestPitchHz, Rounding::up))))
{
    designAntiAlias (antiAlias1, antiAlias2, sampleRate, analysisRate);
    designHighPass (highPass, analysisRate, highPassHz, butterworthQ);
    // Sized once for maxLag, so analyse never allocates; the extra slots past the analysed samples
    // stay zero as the kernel's padding.
    cmnd.assign (static_cast<size_t> (maxLag + 2), 0.0f);
    reversedWindow.assign (static_cast<size_t> (maxLag + windowSamples + kernelPadding + 1), 0.0f);
    differences.assign (static_cast<size_t> (maxLag + kernelPadding + 1), 0.0);
}

void PitchTracker::process (const float* samples, int64_t numSamples, float* pitch, int64_t numFrames, StopFlag stop)
{
    // A frame gets the estimate that is current half a window (128 decimated samples) after its first sample.
    const int64_t placementOffset = static_cast<int64_t> (windowSamples / 2) * decimation;
    // E.g. with a decimation of 4 the first frame takes the estimate at take sample 512, and each
    // later one hopSamples further on.
    int64_t nextPlacement = placementOffset;
    int64_t frame = 0;

    // The stop flag is read once per 16384 samples; a stop returns at once, leaving the frames not
    // yet reached as they were.
    for (int64_t sliceStart = 0; sliceStart < numSamples; sliceStart += samplesPerStopPoll)
    {
        if (stopRequested (stop))
            return;

        const int64_t sliceEnd = std::min (numSamples, sliceStart + samplesPerStopPoll);
        for (int64_t v = sliceStart; v < sliceEnd; ++v)
        {
            const auto once = static_cast<float> (antiAlias1.process (samples[v]));
            const auto lowPassed = static_cast<float> (antiAlias2.process (once));

            // Only every decimation-th anti-aliased sample reaches the high-pass and the ring; the
            // ring index wraps by masking, which works because ringSize is a power of two.
            if (++decimationCount == decimation)
            {
                decimationCount = 0;
                ring[static_cast<size_t> (ringPos)] = static_cast<float> (highPass.process (lowPassed));
                ringPos = (ringPos + 1) & (ringSize - 1);
                // The estimate changes only here, once per hop of decimated samples; frames placed
                // between analyses repeat it.
                if (++hopCount == hop)
                {
                    hopCount = 0;
                    analyse();
                }
            }

            // Checked after the sample has been fed, so an analysis triggered by the placement
            // sample itself already counts; frame keeps counting past numFrames, but nothing is
            // written there.
            if (v == nextPlacement)
            {
                if (frame < numFrames)
                    pitch[frame] = estimate;
                ++frame;
                nextPlacement += hopSamples;
            }
        }
    }
}

// E.g. a period of 100 samples at 44100 Hz is 441 Hz, which gives note 69.04 with A4 = 440 Hz as
// 69.
float PitchTracker::pitchFromPeriod (float periodSamples) const noexcept
{
    const auto hz = static_cast<float> (sampleRate / static_cast<double> (periodSamples));
    return 12.0f * std::log2 (hz / 440.0f) + 69.0f;
}

void PitchTracker::differenceFunction() noexcept
{
    // d(l) = sum over the window of (w[L + i] - w[L + i - l])^2, differences and squares in float, each lag's
    // sum in double in window order; reading the window newest first lets the kernel sum many lags at once.
    sumSquaredDifferences (kernel, reversedWindow.data(), maxLag, differences.data());

    // Each lag's difference is divided by the mean of the differences up to it, so a lag as
    // different as the average scores 1 and a close repeat scores near 0; a zero running sum
    // (silent window) gives 1 instead of dividing by zero.
    cmnd[0] = 1.0f;
    double runningSum = 0.0;
    for (int lag = 1; lag <= maxLag; ++lag)
    {
        const double d = differences[static_cast<size_t> (lag)];
        runningSum += d;
        cmnd[static_cast<size_t> (lag)] = runningSum > 0.0 ? static_cast<float> (lag * d / runningSum) : 1.0f;
    }
}

void PitchTracker::analyse()
{
    const int windowLength = maxLag + windowSamples;

    // The newest windowLength decimated samples, newest first.
    int pos = ringPos;
    for (int j = 0; j < windowLength; ++j)
    {
        // ringPos is the next slot to write, so stepping back first makes the newest sample the
        // first one read.
        pos = (pos - 1) & (ringSize - 1);
        reversedWindow[static_cast<size_t> (j)] = ring[static_cast<size_t> (pos)];
    }

    // Level of the newest 256 samples, summed oldest first.
    double energy = 0.0;
    for (int j = windowSamples - 1; j >= 0; --j)
    {
        const float s = reversedWindow[static_cast<size_t> (j)];
        energy += static_cast<double> (s * s);
    }
    const auto level = static_cast<float> (std::sqrt (energy / windowSamples));

    int best = -1;
    // A quiet window skips the search entirely and counts as a failed analysis below.
    if (level >= levelGate)
    {
        differenceFunction();

        // The first lag under 0.14 wins, which favours the shortest period over deeper dips at its
        // multiples; maxLag itself is never chosen.
        for (int lag = minLag; lag < maxLag; ++lag)
        {
            if (cmnd[static_cast<size_t> (lag)] < absoluteThreshold)
            {
                best = lag;
                break;
            }
        }

        if (best >= 0)
        {
            // Walk down to the bottom of the dip.
            while (best + 1 < maxLag && cmnd[static_cast<size_t> (best)] > cmnd[static_cast<size_t> (best + 1)])
                ++best;
        }
        else
        {
            // Strict comparison keeps the earliest of equal minima, and a minimum of 1 or more
            // leaves minimumLag at -1.
            float minimum = 1.0f;
            int minimumLag = -1;
            for (int lag = minLag; lag < maxLag; ++lag)
            {
                if (cmnd[static_cast<size_t> (lag)] < minimum)
                {
                    minimum = cmnd[static_cast<size_t> (lag)];
                    minimumLag = lag;
                }
            }
            if (minimumLag >= 0 && minimum < globalMinimumThreshold)
                best = minimumLag;
        }
    }

    if (best >= 0)
    {
        auto lag = static_cast<float> (best);
        // Needs a neighbour on each side. The vertex of the parabola through the three values
        // gives the offset: before 0.3, at 0.1, after 0.2 gives den 0.3 and a lag of best + 0.167.
        if (best > 1 && best < maxLag - 1)
        {
            const float before = cmnd[static_cast<size_t> (best - 1)];
            const float at = cmnd[static_cast<size_t> (best)];
            const float after = cmnd[static_cast<size_t> (best + 1)];
            const float den = (before - 2.0f * at) + after;
            if (std::fabs (den) > 1e-9f)
                lag = static_cast<float> (best) + (before - after) * 0.5f / den;
        }

        // Scaled back to take samples, so period and pitchFromPeriod work at the take's rate.
        const float rawPeriod = static_cast<float> (decimation) * lag;
        periodHistory[0] = periodHistory[1];
        periodHistory[1] = periodHistory[2];
        periodHistory[2] = rawPeriod;
        // After the history has been cleared, the first two periods pass unsmoothed, because the
        // older slots hold 0.
        period = (periodHistory[0] > 0.0f && periodHistory[1] > 0.0f)
                     ? medianOfThree (periodHistory[0], periodHistory[1], periodHistory[2])
                     : rawPeriod;
        voiced = true;
        unvoicedCount = 0;
        estimate = pitchFromPeriod (period);
        return;
    }

    // One failed analysis keeps the last pitch (hang-over); the second ends the voicing.
    if (++unvoicedCount >= 2)
    {
        voiced = false;
        periodHistory = {};
    }
    estimate = voiced ? pitchFromPeriod (period) : -1.0f;
}

void trackPitch (Take& take, KernelForm kernelForm, StopFlag stop)
{
    const auto numSamples = static_cast<int64_t> (take.audio.size());
    const auto numFrames = frameCountFor (numSamples);
    // Filled unvoiced first, so an unusable rate or an early stop leaves every unreached frame at
    // -1.
    take.pitch.assign (static_cast<size_t> (numFrames), -1.0f);
    if (! isUsableSampleRate (take.sampleRate))
        return;

    PitchTracker tracker (take.sampleRate, kernelForm);
    tracker.process (take.audio.data(), numSamples, take.pitch.data(), numFrames, stop);
}
} // namespace crv
