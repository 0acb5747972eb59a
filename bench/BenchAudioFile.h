#pragma once

#include "engine/model/Take.h"

#include <juce_core/juce_core.h>

namespace crvbench
{
/** Reads channel 0 of a WAV or FLAC file into the take's audio and sample rate, as the program reads
    a take file back; false when the file cannot be read. */
bool readTakeAudio (const juce::File& file, crv::Take& take);
} // namespace crvbench
