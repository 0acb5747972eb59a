#pragma once

#include <juce_core/juce_core.h>

namespace crv
{
/** The bar at which a take starts: floor (ppq x 0.25) + 1, so quarter notes 0 to just under 4 are
    bar 1, 4 is bar 2 and -1 is bar 0. A position that is not finite counts as quarter note 0; one
    beyond the int range is clamped to it. */
int exportBarNumber (double ppq) noexcept;

/** "CORVANTE_compas" + bar + "_" + the local time as "%H-%M-%S" + ".wav". */
juce::String exportFileName (int bar, juce::Time localTime);

/** The whole number of hertz nearest to a take's rate, halves away from zero. */
double wholeHertz (double sampleRate) noexcept;

/** Writes the samples as a mono 24-bit WAV file at the given rate, replacing whatever the file held,
    so that it holds exactly one WAV. False when the file could not be opened or no writer was made. */
bool writeMonoWav (const juce::File& file, const float* samples, int numSamples, double sampleRate);
} // namespace crv
