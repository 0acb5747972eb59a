/*
 * Finds the VST3 bundle from the library path compiled into the build and scans it with JUCE's
 * VST3 format; createPluginInstance rescans and then creates the instance through a format
 * manager, as a host does, giving null with a test failure otherwise. makeLayout builds a
 * one-input, one-output bus layout for setBusesLayout.
 */
#include "HostedPlugin.h"

#include <gtest/gtest.h>

namespace crvhost
{
juce::File pluginBundle()
{
    // The build knows the bundle's shared library: <bundle>/Contents/<architecture>-linux/<name>.so
    return juce::File (CORVANTE_VST3_LIBRARY).getParentDirectory().getParentDirectory().getParentDirectory();
}

juce::OwnedArray<juce::PluginDescription> scanPluginBundle()
{
    juce::OwnedArray<juce::PluginDescription> types;
    juce::VST3PluginFormat format;
    format.findAllTypesForFile (types, pluginBundle().getFullPathName());
    return types;
}

std::unique_ptr<juce::AudioPluginInstance> createPluginInstance (double sampleRateHz, int blockSize)
{
    const auto types = scanPluginBundle();
    // Zero or several types fail here rather than picking one, so every test hosts the same
    // plug-in.
    if (types.size() != 1)
    {
        ADD_FAILURE() << "expected one plug-in type in " << pluginBundle().getFullPathName() << ", found " << types.size();
        return nullptr;
    }

    juce::AudioPluginFormatManager formats;
    // The manager takes ownership of the format object.
    formats.addFormat (new juce::VST3PluginFormat());
    juce::String error;
    auto instance = formats.createPluginInstance (*types[0], sampleRateHz, blockSize, error);
    if (instance == nullptr)
        ADD_FAILURE() << "the plug-in could not be created: " << error;
    return instance;
}

juce::AudioProcessor::BusesLayout makeLayout (const juce::AudioChannelSet& input, const juce::AudioChannelSet& output)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (input);
    layout.outputBuses.add (output);
    return layout;
}
} // namespace crvhost
