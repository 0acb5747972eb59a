#include "engine/PitchMarks.h"

#include "engine/FrameGrid.h"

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

/** Normalised cross-correlation of the windows around each candidate and around the previous mark, on every
    second sample, minus a small penalty for the distance to the expected position. Returns the candidate
    with the highest score, the earliest of equal ones. */
int64_t bestMatch (const float* x, int64_t last, int64_t expected, int64_t half, int64_t radius) noexcept
{
    double lastEnergy = 0.0;
    for (int64_t i = -half; i <= half; i += 2)
        lastEnergy += static_cast<double> (x[last + i]) * static_cast<double> (x[last + i]);

    int64_t best = expected;
    double bestScore = worstScore;
    for (int64_t q = expected - radius; q <= expected + radius; ++q)
    {
        double cross = 0.0, energy = 0.0;
        for (int64_t i = -half; i <= half; i += 2)
        {
            const auto a = static_cast<double> (x[q + i]);
            cross += a * static_cast<double> (x[last + i]);
            energy += a * a;
        }
        const double score = cross / std::sqrt (energy * lastEnergy + 1e-12)
                             - distancePenalty * static_cast<double> (std::abs (q - expected)) / static_cast<double> (radius);
        if (score > bestScore)
        {
            bestScore = score;
            best = q;
        }
    }
    return best;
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
            spacing = std::max<int64_t> (1, static_cast<int64_t> (closestMarkRatio * static_cast<float> (take.sampleRate / midiToHz (static_cast<double> (p)))));
        count += static_cast<size_t> (hopSamples / spacing + 2);
    }
    return count;
}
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

void placePitchMarks (Take& take)
{
    auto& marks = take.marks;
    marks.clear();
    const auto numSamples = static_cast<int64_t> (take.audio.size());
    if (numSamples < shortestMarkedTake)
        return;

    const float* x = take.audio.data();

    // One-pole low-pass at 900 Hz.
    std::vector<float> lowPassed (static_cast<size_t> (numSamples));
    const auto g = static_cast<float> (1.0 - std::exp (-2.0 * M_PI * markLowPassHz / take.sampleRate));
    float y = 0.0f;
    for (int64_t i = 0; i < numSamples; ++i)
    {
        y = y + (x[i] - y) * g;
        lowPassed[static_cast<size_t> (i)] = y;
    }

    const auto unvoicedSpacing = static_cast<float> (take.sampleRate * unvoicedSpacingSeconds);
    // At least one sample, so that absurd rates still move on.
    const int64_t unvoicedStep = std::max<int64_t> (1, static_cast<int64_t> (unvoicedSpacing));

    marks.reserve (markCountEstimate (take, unvoicedStep));

    int64_t w = 0;
    while (w < numSamples)
    {
        const float startPeriod = periodAt (take, w);
        if (startPeriod <= 0.0f)
        {
            marks.push_back ({ w, unvoicedSpacing, false });
            w += unvoicedStep;
            continue;
        }

        // A stretch starts at the largest low-passed value within one period.
        const int64_t searchEnd = std::min (w + static_cast<int64_t> (startPeriod), numSamples);
        int64_t first = w;
        for (int64_t i = w + 1; i < searchEnd; ++i)
            if (lowPassed[static_cast<size_t> (i)] > lowPassed[static_cast<size_t> (first)])
                first = i;
        marks.push_back ({ first, startPeriod, true });

        int64_t expected = 0;
        for (;;)
        {
            const int64_t last = marks.back().position;
            const float h = periodAt (take, last);
            const float period = h > 0.0f ? h : startPeriod;
            expected = last + std::llround (period); // halves away from zero
            const int64_t half = std::max (smallestHalfWindow, static_cast<int64_t> (halfWindowRatio * period));
            const int64_t radius = std::max (smallestSearchRadius, static_cast<int64_t> (searchRadiusRatio * period));

            if (h <= 0.0f || expected + half + radius >= numSamples || periodAt (take, expected) <= 0.0f
                || last - half < 0 || expected - radius - half < 0)
                break;

            const int64_t best = bestMatch (x, last, expected, half, radius);
            // Never closer than 70 % of the period, and always moving forward.
            const int64_t next = std::max (best, last + std::max<int64_t> (1, static_cast<int64_t> (closestMarkRatio * h)));
            marks.back().period = static_cast<float> (next - last);
            marks.push_back ({ next, h, true });
        }
        w = std::max (w + 1, expected);
    }
}
} // namespace crv
