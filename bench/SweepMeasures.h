#pragma once

// The render sweep's measures of sound, its own and independent of the engine's analysis: a pitch reader
// by a normalised difference function, the periodicity of a stretch, the largest one-sample step and the
// runs of digital silence.

#include "SweepVoices.h"

#include <cstdint>
#include <vector>

namespace crvbench
{
/** Reads pitch and periodicity from a signal averaged down to 44.1 or 48 kHz (1, 2 or 4 samples to
    one), so that every rate is measured alike. */
class SweepSignal
{
public:
    SweepSignal (const std::vector<float>& audio, double sampleRate);

    struct Pitch
    {
        bool measurable = false; // false where the window would reach outside the signal
        double midi = -1.0;      // -1 where the stretch does not repeat
    };

    /** The pitch around a time, looked for between lowestHz and highestHz: the lag of least cumulative
        mean normalised difference over a window of 25 to 60 ms, then the shortest whole fraction of it
        (a half, a third ...) that repeats nearly as well, so that a sound whose true period is twice
        the asked one reads as the lower pitch unless the difference is slight. Unvoiced when the best
        normalised difference exceeds 0.3 or the window is quieter than -60 dB. */
    Pitch pitchAt (double seconds, double lowestHz, double highestHz) const;

    /** The highest normalised autocorrelation over lags of 0.5 to 20 ms of [fromSeconds, toSeconds):
        near 1 for a tone or a buzz, low for noise. Negative when the stretch is shorter than 35 ms. */
    double periodicity (double fromSeconds, double toSeconds) const;

private:
    /** c[lag] = sum over j < width of x[first + j] * x[first + j + lag], lags 0 .. longestLag. */
    void correlate (int64_t first, int width, int longestLag, std::vector<double>& c) const;

    std::vector<double> x;
    std::vector<double> energyBefore; // prefix sums of x squared
    double rate;
};

/** The largest difference between neighbouring samples, the last sample left out (grains read it as the
    take's edge). */
float largestStepOf (const std::vector<float>& audio);

/** Runs of digital silence (|sample| below 1e-6) of at least minimumSamples inside the spans. */
int holesIn (const std::vector<float>& audio, const std::vector<SampleSpan>& spans, int64_t minimumSamples);

/** The level in dB of audio[from, to), clamped to the signal; -240 when empty or silent. */
double levelDbOf (const std::vector<float>& audio, int64_t from, int64_t to);
} // namespace crvbench
