/*
 * Gives the processor JUCE's generic editor, one plain control per parameter.
 */
#include "engine/CorvanteProcessor.h"

juce::AudioProcessorEditor* CorvanteProcessor::createEditor()
{
    return new juce::GenericAudioProcessorEditor (*this);
}
