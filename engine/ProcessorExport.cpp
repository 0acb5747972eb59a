/*
 * Returns an empty string for every call to the take export.
 */
#include "engine/CorvanteProcessor.h"

juce::String CorvanteProcessor::exportTakeToWav()
{
    return {};
}
