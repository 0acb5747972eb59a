#pragma once

#include <juce_core/juce_core.h>

namespace crv
{
/** The bar at which a take starts: floor (ppq x 0.25) + 1, so quarter notes 0 to just under 4 are
    bar 1, 4 is bar 2 and -1 is bar 0. A position that is not finite counts as quarter note 0; one
    beyond the int range is clamped to it. */
int exportBarNumber (double ppq) noexcept;

/** "CORVANTE_compas" + bar + "_" + the local time as "%H-%M-%S" + ".wav". The n-th export of one
    bar in one second (n of 2 or more) has "_" + n before ".wav". */
juce::String exportFileName (int bar, juce::Time localTime, int clash = 1);

/** The whole number of hertz nearest to a take's rate, halves away from zero. */
double wholeHertz (double sampleRate) noexcept;

/** Writes the samples as a mono 24-bit WAV file at the given rate into a new file of folder, named
    after the bar and the time: the first of the names exportFileName gives for clash 1, 2, 3, ...
    that no file holds yet. The name is taken by exclusive creation, so that two exports in the same
    second (two plug-in instances, in one process or two) never write into one file. Returns the file,
    or an empty File when no file could be made or the writing failed (a full disk); a file that was
    begun is then removed. */
juce::File writeExportFile (const juce::File& folder, int bar, juce::Time localTime, const float* samples, int numSamples,
                            double sampleRate);
} // namespace crv
