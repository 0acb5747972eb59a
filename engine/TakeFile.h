#pragma once

#include "engine/Take.h"

namespace crv
{
/** Saves a take as a mono 24-bit FLAC file "Toma_<local time>_<random hex>.flac" in folder and
    returns the file, or an empty File when nothing could be written. A name that already exists is
    never reused, so an existing take file is never appended to or overwritten. */
juce::File writeTakeFile (const Take& take, const juce::File& folder);

/** "Toma_" + local time "%Y-%m-%d_%H-%M-%S" + "_" + lower-case hex of a random 32-bit integer + ".flac". */
juce::String takeFileName (juce::Time time, int randomValue);
} // namespace crv
