#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>

namespace crvhost
{
/** What one processed block left. */
struct BlockOutcome
{
    bool allFinite = true;
    /** Largest |output - expected| over every output sample, where the expected output is the
        input passed through: output channel c carries input channel min(c, inputs - 1). */
    float largestDeviationFromInput = 0.0f;
    /** Heap allocations and frees made on this thread inside the host's processBlock call. */
    int64_t allocations = 0, frees = 0;
};

/** Feeds a hosted plug-in instance block after block, as a host's audio callback does: a known
    input (a different tone on each input channel, continuous across blocks), the output channels
    pre-filled with noise-like garbage, and the transport of an optional play head. The instance's
    bus layout must be set before the feeder is prepared. */
class BlockFeeder
{
public:
    explicit BlockFeeder (juce::AudioPluginInstance& instanceToFeed) : instance (instanceToFeed) {}

    /** releaseResources, then prepareToPlay with this rate and largest block, as a host does when
        its audio settings change. */
    void prepare (double sampleRateHz, int maximumBlockSize);

    BlockOutcome process (int numSamples);

private:
    void fillInput (int numSamples);

    juce::AudioPluginInstance& instance;
    juce::AudioBuffer<float> storage, expected;
    juce::MidiBuffer midi;
    double sampleRate = 48000.0;
    int64_t samplesFed = 0;
    int numInputs = 0, numOutputs = 0;
};
} // namespace crvhost
