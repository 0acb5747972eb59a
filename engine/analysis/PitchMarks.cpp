#include "engine/analysis/PitchMarks.h"

#include "engine/model/FrameGrid.h"
#include "engine/model/SampleRate.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace crv
{
namespace
{
constexpr int64_t shortestMarkedTake = 64;
constexpr double markLowPassHz = 900.0;   // finds a stable waveform peak for a stretch's first mark
constexpr double unvoicedSpacingSeconds = 0.005;
constexpr int64_t smallestHalfWindow = 8;
constexpr int64_t smallestSearchRadius = 2;
constexpr float halfWindowRatio = 0.5f;  // of the period
constexpr float searchRadiusRatio = 0.2f;
constexpr float closestMarkRatio = 0.7f;
constexpr double distancePenalty = 0.1;  // score lost at the edge of the search radius
constexpr double worstScore = -9.0;
constexpr uint32_t marksPerStopPoll = 256;

int64_t halfWindowFor (float period) noexcept
{
    return std::max (smallestHalfWindow, static_cast<int64_t> (halfWindowRatio * period));
}

int64_t searchRadiusFor (float period) noexcept
{
    return std::max (smallestSearchRadius, static_cast<int64_t> (searchRadiusRatio * period));
}

/** The longest period that the take's pitch curve gives, 0 when it has no voiced frame. */
float longestPeriod (const Take& take) noexcept
{
    float lowest = 0.0f;
    for (float p : take.pitch)
        if (isVoiced (p) && (lowest <= 0.0f || p < lowest))
            lowest = p;
    return lowest > 0.0f ? static_cast<float> (take.sampleRate / midiToHz (static_cast<double> (lowest))) : 0.0f;
}

/** Marks that the take will get, frame by frame from the spacing its pitch allows, so that the mark list
    is sized once instead of growing while the marks are placed. */
size_t markCountEstimate (const Take& take, int64_t unvoicedStep) noexcept
{
    size_t count = 1;
    for (float p : take.pitch)
    {
        int64_t spacing = unvoicedStep;
        if (isVoiced (p))
            spacing = std::max<int64_t> (
                1, static_cast<int64_t> (closestMarkRatio * static_cast<float> (take.sampleRate / midiToHz (static_cast<double> (p)))));
        count += static_cast<size_t> (hopSamples / spacing + 2);
    }
    return count;
}

/** The take filtered by a one-pole low-pass at 900 Hz, computed forward as far as it is read. Reads move
    forward through the take and never reach back more than one search range, so a short ring holds
    every value that can still be asked for. */
class LowPassedSignal
{
public:
    LowPassedSignal (const Take& take, int64_t longestRange)
        : x (take.audio.data()),
          g (static_cast<float> (1.0 - std::exp (-2.0 * M_PI * markLowPassHz / take.sampleRate)))
    {
        size_t size = 1;
        while (size < static_cast<size_t> (2 * longestRange + 2))
            size *= 2;
        ring.assign (size, 0.0f);
        mask = static_cast<int64_t> (size) - 1;
    }

    /** Position of the largest value over [first, end), the first of equal ones; first when the range is empty. */
    int64_t peakBetween (int64_t first, int64_t end) noexcept
    {
        int64_t peak = first;
        float peakValue = at (first);
        for (int64_t i = first + 1; i < end; ++i)
        {
            const float v = at (i);
            if (v > peakValue)
            {
                peakValue = v;
                peak = i;
            }
        }
        return peak;
    }

private:
    float at (int64_t i) noexcept
    {
        for (; filtered <= i; ++filtered)
        {
            y = y + (x[filtered] - y) * g;
            ring[static_cast<size_t> (filtered & mask)] = y;
        }
        return ring[static_cast<size_t> (i & mask)];
    }

    const float* x;
    const float g;
    std::vector<float> ring;
    int64_t mask = 0;
    int64_t filtered = 0; // samples filtered so far
    float y = 0.0f;
};

/** Finds, around the expected position of the next mark, the candidate whose window best repeats the
    window around the previous mark. Buffers are sized once for the longest period of the take. */
class MarkMatcher
{
public:
    MarkMatcher (const float* samples, float longest, KernelForm kernelForm)
        : x (samples), kernel (kernelForm)
    {
        const int64_t half = halfWindowFor (longest);
        const int64_t radius = searchRadiusFor (longest);
        const auto candidates = static_cast<size_t> (2 * radius + 1);
        window.assign (candidates + kernelPadding + static_cast<size_t> (2 * half + 1), 0.0);
        windowSquares.assign (window.size(), 0.0);
        reference.assign (static_cast<size_t> (half + 1), 0.0);
        cross.assign (candidates + kernelPadding, 0.0);
        energy.assign (cross.size(), 0.0);
    }

    /** Score: normalised cross-correlation of the windows around candidate and previous mark on every
        second sample from -half to half, minus a small penalty for the distance to the expected position.
        Returns the best candidate, the earliest of equal scores. The caller keeps all windows in the take. */
    int64_t bestMatch (int64_t last, int64_t expected, int64_t half, int64_t radius) noexcept
    {
        const int64_t first = expected - radius - half;
        const int64_t span = 2 * radius + 2 * half + 1;
        for (int64_t k = 0; k < span; ++k)
        {
            const auto v = static_cast<double> (x[first + k]);
            window[static_cast<size_t> (k)] = v;
            windowSquares[static_cast<size_t> (k)] = v * v;
        }

        const int terms = static_cast<int> (half + 1);
        double lastEnergy = 0.0;
        for (int t = 0; t < terms; ++t)
        {
            const auto v = static_cast<double> (x[last - half + 2 * t]);
            reference[static_cast<size_t> (t)] = v;
            lastEnergy += v * v;
        }

        const int candidates = static_cast<int> (2 * radius + 1);
        correlateCandidates (kernel, window.data(), windowSquares.data(), reference.data(), terms, candidates,
                             cross.data(), energy.data());

        int64_t best = expected;
        double bestScore = worstScore;
        for (int k = 0; k < candidates; ++k)
        {
            const int64_t q = expected - radius + k;
            const double score = cross[static_cast<size_t> (k)] / std::sqrt (energy[static_cast<size_t> (k)] * lastEnergy + 1e-12)
                                 - distancePenalty * static_cast<double> (std::abs (q - expected)) / static_cast<double> (radius);
            if (score > bestScore)
            {
                bestScore = score;
                best = q;
            }
        }
        return best;
    }

private:
    const float* x;
    const KernelForm kernel;
    std::vector<double> window, windowSquares; // samples around the candidates, and their squares
    std::vector<double> reference;             // every second sample around the previous mark
    std::vector<double> cross, energy;         // per candidate
};
} // namespace

float periodAt (const Take& take, int64_t s) noexcept
{
    if (take.pitch.empty())
        return -1.0f;
    const float p = take.pitch[static_cast<size_t> (frameOfSample (s, static_cast<int64_t> (take.pitch.size())))];
    if (! isVoiced (p))
        return -1.0f;
    return static_cast<float> (take.sampleRate / midiToHz (static_cast<double> (p)));
}

void placePitchMarks (Take& take, KernelForm kernelForm, StopFlag stop)
{
    auto& marks = take.marks;
    marks.clear();
    const auto numSamples = static_cast<int64_t> (take.audio.size());
    // Without a usable rate there is no spacing to mark by (the renderer then plays the samples as they are).
    if (numSamples < shortestMarkedTake || ! isUsableSampleRate (take.sampleRate))
        return;

    const auto unvoicedSpacing = static_cast<float> (take.sampleRate * unvoicedSpacingSeconds);
    // At least one sample, so that a take with an absurd rate still moves on.
    const int64_t unvoicedStep = std::max<int64_t> (1, static_cast<int64_t> (unvoicedSpacing));
    const float longest = longestPeriod (take);

    LowPassedSignal lowPassed (take, static_cast<int64_t> (longest) + 1);
    MarkMatcher matcher (take.audio.data(), longest, kernelForm);
    marks.reserve (markCountEstimate (take, unvoicedStep));

    // The stop request is polled once per so many marks; once seen, every later call says stop.
    uint32_t steps = 0;
    bool stopped = false;
    auto timeToStop = [&steps, &stopped, stop] {
        if (++steps % marksPerStopPoll == 0 && stopRequested (stop))
            stopped = true;
        return stopped;
    };

    int64_t w = 0;
    while (w < numSamples)
    {
        if (timeToStop())
            break;
        const float startPeriod = periodAt (take, w);
        if (startPeriod <= 0.0f)
        {
            marks.push_back ({ w, unvoicedSpacing, false });
            w += unvoicedStep;
            continue;
        }

        // A stretch starts at the largest low-passed value within one period.
        const int64_t searchEnd = std::min (w + static_cast<int64_t> (startPeriod), numSamples);
        marks.push_back ({ lowPassed.peakBetween (w, searchEnd), startPeriod, true });

        int64_t expected = 0;
        for (;;)
        {
            if (timeToStop())
                break;
            const int64_t last = marks.back().position;
            const float h = periodAt (take, last);
            const float period = h > 0.0f ? h : startPeriod;
            expected = last + std::llround (period); // halves away from zero
            const int64_t half = halfWindowFor (period);
            const int64_t radius = searchRadiusFor (period);

            if (h <= 0.0f || expected + half + radius >= numSamples || periodAt (take, expected) <= 0.0f
                || last - half < 0 || expected - radius - half < 0)
                break;

            const int64_t best = matcher.bestMatch (last, expected, half, radius);
            // Never closer than 70 % of the period, and always moving forward.
            const int64_t next = std::max (best, last + std::max<int64_t> (1, static_cast<int64_t> (closestMarkRatio * h)));
            marks.back().period = static_cast<float> (next - last);
            marks.push_back ({ next, h, true });
        }
        w = std::max (w + 1, expected);
    }
    marks.shrink_to_fit(); // the take keeps its marks for good; the estimate above is generous
}
} // namespace crv
