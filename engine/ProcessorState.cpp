/*
 * Saves the parameter tree as binary-wrapped XML; restoring replaces it only when the data parses
 * and its root tag matches the tree's type.
 */
#include "engine/CorvanteProcessor.h"

void CorvanteProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = parameters.copyState();
    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void CorvanteProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (auto xml = getXmlFromBinary (data, sizeInBytes))
        if (xml->hasTagName (parameters.state.getType()))
            parameters.replaceState (juce::ValueTree::fromXml (*xml));
}
