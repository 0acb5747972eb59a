#pragma once

#include <cmath>

namespace crvtest
{
template <typename PitchFunction>
std::vector<float> harmonicToneFollowing (PitchFunction midiAt, double sampleRate, double seconds, int harmonics,
                                          float amplitude)
{
    const auto n = static_cast<size_t> (seconds * sampleRate);
    std::vector<float> out (n);
    double norm = 0.0;
    for (int h = 1; h <= harmonics; ++h)
        norm += 1.0 / h;
    double phase = 0.0;
    for (size_t i = 0; i < n; ++i)
    {
        const double f = 440.0 * std::pow (2.0, (midiAt (static_cast<double> (i) / sampleRate) - 69.0) / 12.0);
        double v = 0.0;
        for (int h = 1; h <= harmonics; ++h)
            if (f * h < sampleRate * 0.45)
                v += std::sin (phase * h) / h;
        out[i] = static_cast<float> (static_cast<double> (amplitude) * v / norm);
        phase += 2.0 * M_PI * f / sampleRate;
        if (phase > 2.0 * M_PI)
            phase -= 2.0 * M_PI;
    }
    return out;
}
} // namespace crvtest
