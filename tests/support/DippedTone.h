#pragma once

// A held note whose level dips briefly at regular intervals, as a singer pulsing one vowel would: every
// dip cuts the note in segmentation and every piece merges back with the next, so the segmentation's
// merge pass has a whole take of work. Header-only, so that corvante_bench can synthesise it too.

#include <algorithm>
#include <cmath>
#include <vector>

namespace crvtest
{
/** A harmonic tone at frequencyHz (amplitude 0.5, harmonics 1/h) whose level falls to 6 % for dipSeconds
    every dipEverySeconds, with 2 ms ramps: low enough for a level split, loud enough to stay voiced. */
inline std::vector<float> dippedTone (double frequencyHz, double sampleRate, double seconds, double dipEverySeconds = 0.1,
                                      double dipSeconds = 0.015)
{
    constexpr int harmonics = 6;
    constexpr double amplitude = 0.5, dipLevel = 0.06, rampSeconds = 0.002;
    double norm = 0.0;
    for (int h = 1; h <= harmonics; ++h)
        norm += 1.0 / h;

    std::vector<float> out (static_cast<size_t> (seconds * sampleRate));
    const double step = 2.0 * M_PI * frequencyHz / sampleRate;
    double phase = 0.0;
    for (size_t i = 0; i < out.size(); ++i)
    {
        const double t = static_cast<double> (i) / sampleRate;
        const double intoDip = std::fmod (t, dipEverySeconds) - (dipEverySeconds - dipSeconds); // > 0 inside the dip
        double level = 1.0;
        if (intoDip > 0.0)
            level = dipLevel + (1.0 - dipLevel) * std::max (0.0, 1.0 - std::min (intoDip, dipSeconds - intoDip) / rampSeconds);
        double v = 0.0;
        for (int h = 1; h <= harmonics; ++h)
            if (frequencyHz * h < 0.45 * sampleRate)
                v += std::sin (phase * h) / h;
        out[i] = static_cast<float> (amplitude * level * v / norm);
        phase = std::fmod (phase + step, 2.0 * M_PI);
    }
    return out;
}
} // namespace crvtest
