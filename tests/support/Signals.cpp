/*
 * Fixed-pitch test signals; the harmonic tone is the pitch-following generator held at one
 * constant pitch.
 */
#include "support/Signals.h"

#include <cmath>

namespace crvtest
{
std::vector<float> harmonicTone (double frequencyHz, double sampleRate, double seconds, int harmonics, float amplitude)
{
    // For example 220 Hz gives 69 + 12 * log2(0.5) = 57.
    const double midi = 69.0 + 12.0 * std::log2 (frequencyHz / 440.0);
    return harmonicToneFollowing ([midi] (double) { return midi; }, sampleRate, seconds, harmonics, amplitude);
}

std::vector<float> sine (double frequencyHz, double sampleRate, double seconds, float amplitude)
{
    // The sample count truncates, e.g. 0.5 s at 44100 Hz gives 22050; each phase comes from the
    // sample index, not a running sum.
    std::vector<float> out (static_cast<size_t> (seconds * sampleRate));
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<float> (static_cast<double> (amplitude) * std::sin (2.0 * M_PI * frequencyHz * static_cast<double> (i) / sampleRate));
    return out;
}
} // namespace crvtest
