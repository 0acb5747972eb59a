#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace crvhost
{
/** The VST3 bundle that this build made (its path is compiled into the host test). */
juce::File pluginBundle();

/** What a host's scan of the bundle finds: every plug-in type in it. */
juce::OwnedArray<juce::PluginDescription> scanPluginBundle();

/** Creates an instance of the bundle's one plug-in type the way a host does, through JUCE's
    plug-in format manager; null (with a test failure naming the reason) when that fails. */
std::unique_ptr<juce::AudioPluginInstance> createPluginInstance (double sampleRateHz = 48000.0, int blockSize = 512);

/** The bus layouts a host asks for: main input and main output channel sets. */
juce::AudioProcessor::BusesLayout makeLayout (const juce::AudioChannelSet& input, const juce::AudioChannelSet& output);
} // namespace crvhost
