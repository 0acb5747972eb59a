/*
 * Drives a hosted plug-in instance block by block, as a host's audio callback would, and measures
 * each block. prepare resets the instance and sizes the buffers. process then writes per-channel
 * tones that continue across calls through samplesFed, and counts heap activity only around
 * processBlock. It then compares every output sample with the recorded input. prepare must come
 * before process, which asserts that the block fits the storage sized there.
 */
#include "BlockFeeder.h"

#include "HostAllocationCounter.h"

#include <cmath>

namespace crvhost
{
namespace
{
constexpr double twoPi = 6.283185307179586;
constexpr float toneAmplitude = 0.5f;

// Channel 0 gets 237 Hz and channel 1 gets 457 Hz, so a swapped or mixed channel shows up as
// deviation.
double toneFrequencyHz (int channel) noexcept { return 220.0 * (channel + 1) + 17.0; }
} // namespace

void BlockFeeder::prepare (double sampleRateHz, int maximumBlockSize)
{
    instance.releaseResources();
    instance.prepareToPlay (sampleRateHz, maximumBlockSize);
    sampleRate = sampleRateHz;
    numInputs = instance.getTotalNumInputChannels();
    numOutputs = instance.getTotalNumOutputChannels();
    const int numChannels = juce::jmax (numInputs, numOutputs);
    storage.setSize (numChannels, maximumBlockSize);
    // Keeps at least one channel so process can take a read pointer even when the instance has no
    // inputs.
    expected.setSize (juce::jmax (1, numInputs), maximumBlockSize);
    midi.ensureSize (256);
}

void BlockFeeder::fillInput (int numSamples)
{
    for (int c = 0; c < storage.getNumChannels(); ++c)
    {
        float* channel = storage.getWritePointer (c);
        const double step = twoPi * toneFrequencyHz (c) / sampleRate;
        for (int j = 0; j < numSamples; ++j)
        {
            // Channels beyond the inputs hold garbage that the host and the plug-in must overwrite.
            channel[j] = c < numInputs ? toneAmplitude * static_cast<float> (std::sin (step * static_cast<double> (samplesFed + j)))
                                       : 1000.0f + static_cast<float> (j);
            if (c < numInputs)
                expected.setSample (c, j, channel[j]);
        }
    }
}

BlockOutcome BlockFeeder::process (int numSamples)
{
    jassert (numSamples <= storage.getNumSamples());
    fillInput (numSamples);
    juce::AudioBuffer<float> block (storage.getArrayOfWritePointers(), storage.getNumChannels(), numSamples);
    midi.clear();

    BlockOutcome outcome;
    {
        // Scoped to processBlock alone, so filling and checking the buffers are not counted.
        const AllocationCounter counter;
        instance.processBlock (block, midi);
        outcome.allocations = counter.allocations();
        outcome.frees = counter.frees();
    }

    for (int c = 0; c < numOutputs; ++c)
    {
        const float* out = storage.getReadPointer (c);
        // Outputs past the last input compare against the last input. With mono in and stereo out,
        // output 1 is checked against input 0.
        const float* in = expected.getReadPointer (juce::jmin (c, juce::jmax (0, numInputs - 1)));
        for (int j = 0; j < numSamples; ++j)
        {
            if (! std::isfinite (out[j]))
                outcome.allFinite = false;
            const float expectedSample = numInputs > 0 ? in[j] : 0.0f;
            outcome.largestDeviationFromInput = juce::jmax (outcome.largestDeviationFromInput, std::abs (out[j] - expectedSample));
        }
    }
    // Advanced after the block so the next fillInput continues each sine's phase.
    samplesFed += numSamples;
    return outcome;
}
} // namespace crvhost
