#pragma once

#include <vector>

namespace crvtest
{
/** A harmonic tone: the given number of harmonics with amplitudes 1/h, scaled to the peak amplitude. */
std::vector<float> harmonicTone (double frequencyHz, double sampleRate, double seconds, int harmonics = 8,
                                 float amplitude = 0.5f);

/** A pure sine. */
std::vector<float> sine (double frequencyHz, double sampleRate, double seconds, float amplitude = 0.5f);

/** A harmonic tone whose frequency follows midiAt (time in seconds) sample by sample (glides, vibrato). */
template <typename PitchFunction>
std::vector<float> harmonicToneFollowing (PitchFunction midiAt, double sampleRate, double seconds, int harmonics = 8,
                                          float amplitude = 0.5f);
} // namespace crvtest

#include "support/Signals.inl"
