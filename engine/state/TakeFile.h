#pragma once

#include "engine/model/JobStop.h"
#include "engine/model/Take.h"

namespace crv
{
/** Saves a take as a mono 24-bit FLAC file "Toma_<local time>_<random hex>.flac" in folder and
    returns the file, or an empty File when nothing could be written. A name that already exists is
    never reused, so an existing take file is never appended to or overwritten. When stop becomes
    set while the samples are written, the writing gives up, the unfinished file is removed and an
    empty File is returned. */
juce::File writeTakeFile (const Take& take, const juce::File& folder, StopFlag stop = nullptr);

/** The same with the name's time and random source given, so that tests can know the names. */
juce::File writeTakeFile (const Take& take, const juce::File& folder, juce::Time time, juce::Random& random,
                          StopFlag stop = nullptr);

/** "Toma_" + local time "%Y-%m-%d_%H-%M-%S" + "_" + lower-case hex of a random 32-bit integer + ".flac". */
juce::String takeFileName (juce::Time time, int randomValue);
} // namespace crv
