#pragma once

// Measures of rendered sound that do not use the engine's own analysis: a pitch track by a difference
// function, short-time levels and where a sound begins and ends.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace crvtest
{
/** Pitch (MIDI, -1 where the sound does not repeat) every hopSeconds, read by the cumulative mean
    normalised difference over a 30 ms window on the signal averaged in pairs (half the rate is plenty
    for voices below 1 kHz): the first lag whose normalised difference falls below 0.15, at the bottom
    of its dip and refined by a parabola. Lags reach down to 40 Hz. Window k is centred on k * hop. */
class PitchTrack
{
public:
    PitchTrack (const std::vector<float>& audio, double sampleRate, double hopSeconds = 0.005)
        : rate (sampleRate * 0.5), hop (hopSeconds)
    {
        halved.resize (audio.size() / 2);
        for (size_t i = 0; i < halved.size(); ++i)
            halved[i] = 0.5 * ((double) audio[2 * i] + (double) audio[2 * i + 1]);
        const auto frames = (size_t) ((double) audio.size() / sampleRate / hopSeconds) + 1;
        midi.assign (frames, -1.0);
        for (size_t k = 0; k < frames; ++k)
            midi[k] = measureAt ((double) k * hopSeconds);
    }

    size_t size() const noexcept { return midi.size(); }
    double secondsOf (size_t k) const noexcept { return (double) k * hop; }
    size_t frameAt (double seconds) const noexcept
    {
        return (size_t) std::clamp (std::lround (seconds / hop), 0L, (long) midi.size() - 1);
    }
    double at (size_t k) const noexcept { return midi[k]; }
    double atSeconds (double seconds) const noexcept { return midi[frameAt (seconds)]; }
    static bool voiced (double m) noexcept { return m > 0.0; }

private:
    double measureAt (double seconds) const
    {
        const auto window = (int64_t) (0.03 * rate);
        const auto longestLag = (int64_t) (rate / 40.0);
        const auto first = (int64_t) (seconds * rate) - (window + longestLag) / 2;
        if (first < 0 || first + window + longestLag + 2 >= (int64_t) halved.size())
            return -1.0;
        double energy = 0.0;
        for (int64_t i = 0; i < window; ++i)
            energy += halved[(size_t) (first + i)] * halved[(size_t) (first + i)];
        if (energy < 1e-9 * (double) window)
            return -1.0;

        std::vector<double> normalised ((size_t) longestLag + 2, 1.0);
        double runningSum = 0.0;
        int64_t found = 0;
        for (int64_t lag = 1; lag <= longestLag + 1; ++lag)
        {
            double d = 0.0;
            for (int64_t i = 0; i < window; ++i)
            {
                const double e = halved[(size_t) (first + i)] - halved[(size_t) (first + i + lag)];
                d += e * e;
            }
            runningSum += d;
            normalised[(size_t) lag] = runningSum > 0.0 ? d * (double) lag / runningSum : 1.0;
            if (found == 0 && lag > 2 && normalised[(size_t) lag - 1] < 0.15
                && normalised[(size_t) lag] >= normalised[(size_t) lag - 1])
                found = lag - 1;
            if (found != 0)
                break;
        }
        if (found == 0)
            return -1.0;
        const double below = normalised[(size_t) found - 1], at = normalised[(size_t) found],
                     above = normalised[(size_t) found + 1];
        const double curvature = below - 2.0 * at + above;
        const double lag = (double) found + (curvature > 0.0 ? 0.5 * (below - above) / curvature : 0.0);
        return 69.0 + 12.0 * std::log2 (rate / lag / 440.0);
    }

    std::vector<double> halved;
    double rate, hop;
    std::vector<double> midi;
};

/** Root mean square of audio[from, to). */
inline double rmsOf (const std::vector<float>& audio, size_t from, size_t to)
{
    to = std::min (to, audio.size());
    if (to <= from)
        return 0.0;
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += (double) audio[i] * (double) audio[i];
    return std::sqrt (sum / (double) (to - from));
}

inline double decibels (double ratio) { return 20.0 * std::log10 (std::max (ratio, 1e-12)); }

/** Where a sound lies: the first and last sample of windows of windowSamples (stepped by a quarter
    window) whose level is within thresholdDb of the loudest window's. */
struct SoundSpan
{
    double from = -1.0, to = -1.0; // samples
};

inline SoundSpan soundSpanOf (const std::vector<float>& audio, size_t windowSamples, double thresholdDb = -20.0)
{
    const size_t step = std::max<size_t> (1, windowSamples / 4);
    std::vector<double> levels;
    for (size_t s = 0; s + windowSamples <= audio.size(); s += step)
        levels.push_back (rmsOf (audio, s, s + windowSamples));
    if (levels.empty())
        return {};
    const double loudest = *std::max_element (levels.begin(), levels.end());
    const double threshold = loudest * std::pow (10.0, thresholdDb / 20.0);
    SoundSpan span;
    for (size_t k = 0; k < levels.size(); ++k)
    {
        if (levels[k] < threshold)
            continue;
        const double centre = (double) (k * step) + 0.5 * (double) windowSamples;
        if (span.from < 0.0)
            span.from = centre;
        span.to = centre;
    }
    return span;
}

/** The p-quantile (0..1) of values, which must not be empty. */
inline double quantileOf (std::vector<double> values, double p)
{
    const auto k = (size_t) std::clamp (std::lround (p * (double) (values.size() - 1)), 0L, (long) values.size() - 1);
    std::nth_element (values.begin(), values.begin() + (long) k, values.end());
    return values[k];
}
} // namespace crvtest
